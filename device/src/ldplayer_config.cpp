/*
 * Reads, checks and rewrites an LDPlayer instance configuration. read_instance_config reads at
 * most one byte past the size bound and parses with a callback that drops values nested too deep.
 * It then requires the top-level member "statusSettings.playerName" to equal the instance name.
 * The flag readers look up members of the parsed object. write_adb_debug_enabled sets two members,
 * renders the text with config_text, checks its size and hands it to replace_file_contents.
 */
#include "ldplayer_config.h"

#include <filesystem>
#include <fstream>

#include "file_replace.h"
#include "platform/log.h"

using platform::log::Subsystem;

namespace {

using nlohmann::json;

// Whole member names of the top-level object, dots included; they are not paths into nested
// objects.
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
    // A file of exactly kMaxConfigBytes bytes fits. One byte more reads kMaxConfigBytes + 1 bytes,
    // which the caller refuses.
    std::string text(kMaxConfigBytes + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    // gcount shrinks the buffer to the bytes actually read, so a short file leaves no trailing
    // zeros.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

std::optional<InstanceConfig> read_instance_config(const std::string& path,
                                                   const std::string& name)
{
    const auto text = read_bounded(path);
    if (!text) {
        platform::log::error(Subsystem::consoles) << "Unable to open file!";
        return std::nullopt;
    }
    if (text->size() > kMaxConfigBytes) {
        platform::log::error(Subsystem::consoles)
            << "Invalid json file: larger than " << kMaxConfigBytes << " bytes";
        return std::nullopt;
    }
    InstanceConfig config;
    config.path = path;
    bool too_deep = false;
    // The parser itself does not recurse; deeper values are dropped and the file refused.
    const json::parser_callback_t limit_depth = [&too_deep](int depth, json::parse_event_t,
                                                            json&) {
        // Returning false discards the value nested past kMaxConfigDepth. too_deep records the
        // drop, so the file is refused after parsing instead of being used with parts missing.
        if (depth <= kMaxConfigDepth)
            return true;
        too_deep = true;
        return false;
    };
    try {
        config.object = json::parse(*text, limit_depth);
    } catch (const json::exception& e) {
        platform::log::error(Subsystem::consoles) << "Invalid json file: " << e.what();
        return std::nullopt;
    }
    if (too_deep) {
        platform::log::error(Subsystem::consoles)
            << "Invalid json file: nested deeper than " << kMaxConfigDepth << " levels";
        return std::nullopt;
    }
    // A top-level value that is not an object, such as an array or a number, counts as not naming
    // the instance.
    const auto player = config.object.is_object() ? config.object.find(kPlayerName)
                                                  : config.object.end();
    // JSON equality is used, so the member must be a string equal to `name`. A number or a
    // different string is refused.
    if (player == config.object.end() || *player != json(name)) {
        platform::log::error(Subsystem::consoles) << "Wrong index file json!";
        return std::nullopt;
    }
    return config;
}

int adb_debug_flag(const json& object)
{
    const auto it = object.find(kAdbDebug);
    // A missing member or a non-number, such as the string "1", gives 0, as does any number other
    // than 1 or 2.
    if (it == object.end() || !it->is_number())
        return 0;
    return (*it == json(1) || *it == json(2)) ? 1 : 0;
}

int root_flag(const json& object)
{
    const auto it = object.find(kRootMode);
    // The log names the member's actual type, or "null" when it is missing, and the caller gets
    // -1.
    if (it == object.end() || !it->is_boolean()) {
        platform::log::error(Subsystem::consoles)
            << "type must be boolean, but is " << (it == object.end() ? "null" : it->type_name());
        return -1;
    }
    return it->get<bool>() ? 1 : 0;
}

std::string config_text(const json& object)
{
    // Pretty-prints with 4-space indents and raw (not escaped) UTF-8. Invalid UTF-8 is replaced
    // instead of throwing.
    const std::string text = object.dump(4, ' ', false, json::error_handler_t::replace);
    std::string out;
    // An estimate for the added CR bytes, to avoid repeated reallocation.
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // Each LF becomes CR LF. The dump ends at the closing brace, so no line end follows it.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

bool write_adb_debug_enabled(InstanceConfig& config)
{
    // operator[] adds either member when it is absent, so the rewrite also works on a file lacking
    // them.
    config.object[kCloseOption] = 1;
    config.object[kAdbDebug] = 1;
    const std::string text = config_text(config.object);
    // Checked before anything is written, so an oversized text leaves the file as it was.
    if (text.size() > kMaxRewrittenConfigBytes) {
        platform::log::error(Subsystem::consoles)
            << "Configuration not rewritten: it would grow to " << text.size() << " bytes";
        return false;
    }
    if (!replace_file_contents(config.path, text)) {
        platform::log::error(Subsystem::consoles) << "Unable to open file for writing!";
        return false;
    }
    return true;
}
