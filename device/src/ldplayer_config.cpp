#include "ldplayer_config.h"

#include <filesystem>
#include <fstream>
#include <iostream>

#include "file_replace.h"

namespace {

using nlohmann::json;

constexpr const char* kPlayerName = "statusSettings.playerName";
constexpr const char* kAdbDebug = "basicSettings.adbDebug";
constexpr const char* kRootMode = "basicSettings.rootMode";
constexpr const char* kCloseOption = "statusSettings.closeOption";

// At most kMaxConfigBytes + 1 bytes, so that a longer file shows as too long.
std::optional<std::string> read_bounded(const std::string& path)
{
    std::ifstream in;
    if (!path.empty())
        in.open(std::filesystem::u8path(path), std::ios::binary);
    if (!in.is_open())
        return std::nullopt;
    std::string text(kMaxConfigBytes + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

std::optional<InstanceConfig> read_instance_config(const std::string& path,
                                                   const std::string& name)
{
    const auto text = read_bounded(path);
    if (!text) {
        std::cerr << "Unable to open file!" << std::endl;
        return std::nullopt;
    }
    if (text->size() > kMaxConfigBytes) {
        std::cerr << "Invalid json file: larger than " << kMaxConfigBytes << " bytes" << std::endl;
        return std::nullopt;
    }
    InstanceConfig config;
    config.path = path;
    bool too_deep = false;
    // The parser itself does not recurse; deeper values are dropped and the file refused.
    const json::parser_callback_t limit_depth = [&too_deep](int depth, json::parse_event_t,
                                                            json&) {
        if (depth <= kMaxConfigDepth)
            return true;
        too_deep = true;
        return false;
    };
    try {
        config.object = json::parse(*text, limit_depth);
    } catch (const json::exception& e) {
        std::cerr << "Invalid json file: " << e.what() << std::endl;
        return std::nullopt;
    }
    if (too_deep) {
        std::cerr << "Invalid json file: nested deeper than " << kMaxConfigDepth << " levels"
                  << std::endl;
        return std::nullopt;
    }
    const auto player = config.object.is_object() ? config.object.find(kPlayerName)
                                                  : config.object.end();
    if (player == config.object.end() || *player != json(name)) {
        std::cerr << "Wrong index file json!" << std::endl;
        return std::nullopt;
    }
    return config;
}

int adb_debug_flag(const json& object)
{
    const auto it = object.find(kAdbDebug);
    if (it == object.end() || !it->is_number())
        return 0;
    return (*it == json(1) || *it == json(2)) ? 1 : 0;
}

int root_flag(const json& object)
{
    const auto it = object.find(kRootMode);
    if (it == object.end() || !it->is_boolean()) {
        std::cerr << "type must be boolean, but is "
                  << (it == object.end() ? "null" : it->type_name()) << std::endl;
        return -1;
    }
    return it->get<bool>() ? 1 : 0;
}

std::string config_text(const json& object)
{
    const std::string text = object.dump(4, ' ', false, json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

bool write_adb_debug_enabled(InstanceConfig& config)
{
    config.object[kCloseOption] = 1;
    config.object[kAdbDebug] = 1;
    const std::string text = config_text(config.object);
    if (text.size() > kMaxRewrittenConfigBytes) {
        std::cerr << "Configuration not rewritten: it would grow to " << text.size() << " bytes"
                  << std::endl;
        return false;
    }
    if (!replace_file_contents(config.path, text)) {
        std::cerr << "Unable to open file for writing!" << std::endl;
        return false;
    }
    return true;
}
