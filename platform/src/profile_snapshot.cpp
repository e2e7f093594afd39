#include "platform/profile.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "ini_text.h"
#include "kept_document.h"
#include "platform/text.h"

namespace platform::profile {
namespace {

#ifdef _WIN32
std::string file_text(const std::string& file)
{
    std::ifstream in(std::filesystem::path(platform::utf8_to_wide(file)), std::ios::binary);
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
#endif

}  // namespace

#ifdef _WIN32
// The system's functions keep nothing here: the file is read for this snapshot.
std::shared_ptr<const ini_text::Document> kept_document(const std::string& file)
{
    return std::make_shared<const ini_text::Document>(file_text(file));
}
#endif

struct Snapshot::Parsed {
    explicit Parsed(std::shared_ptr<const ini_text::Document> kept)
        : document(kept ? std::move(kept)
                        : std::make_shared<const ini_text::Document>(std::string()))
    {
    }
    std::shared_ptr<const ini_text::Document> document;
};

// One open of the file, and no read of it while it is the text already kept.
Snapshot::Snapshot(const std::string& file)
    : parsed_(std::make_unique<Parsed>(kept_document(file)))
{
}
Snapshot::~Snapshot() = default;
Snapshot::Snapshot(Snapshot&&) noexcept = default;
Snapshot& Snapshot::operator=(Snapshot&&) noexcept = default;

const std::vector<std::string>& Snapshot::section_names() const
{
    return parsed_->document->section_names();
}

std::optional<std::string> Snapshot::read(const std::string& section, const std::string& key) const
{
    auto value = parsed_->document->find_value(section, key);
    if (!value)
        return std::nullopt;
    return ini_text::unquote(*value);
}

}  // namespace platform::profile
