#include "platform/profile.h"

#include <filesystem>
#include <fstream>

#include "ini_text.h"
#include "platform/text.h"

namespace platform::profile {
namespace {

std::string file_text(const std::string& file)
{
#ifdef _WIN32
    std::ifstream in(std::filesystem::path(platform::utf8_to_wide(file)), std::ios::binary);
#else
    std::ifstream in(file, std::ios::binary);
#endif
    std::string text;
    if (!in || !in.seekg(0, std::ios::end))
        return text;
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size <= 0)
        return text;
    // Read into place at once: a large file is copied no more than it must be.
    text.resize(static_cast<std::size_t>(size));
    in.read(text.data(), size);
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

struct Snapshot::Parsed {
    explicit Parsed(std::string text) : document(std::move(text)) {}
    ini_text::Document document;
};

Snapshot::Snapshot(const std::string& file) : parsed_(std::make_unique<Parsed>(file_text(file))) {}
Snapshot::~Snapshot() = default;
Snapshot::Snapshot(Snapshot&&) noexcept = default;
Snapshot& Snapshot::operator=(Snapshot&&) noexcept = default;

const std::vector<std::string>& Snapshot::section_names() const
{
    return parsed_->document.section_names();
}

std::optional<std::string> Snapshot::read(const std::string& section, const std::string& key) const
{
    auto value = parsed_->document.find_value(section, key);
    if (!value)
        return std::nullopt;
    return ini_text::unquote(*value);
}

}  // namespace platform::profile
