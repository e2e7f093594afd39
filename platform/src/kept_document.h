#pragma once
// The parsed text a backend keeps of a file while the file stays the same, for readers
// that look up many keys at once.

#include <memory>
#include <string>

#include "ini_text.h"

namespace platform::profile {

// The file's parsed text, read again only when the file changed; null when it cannot be
// read. Where the backend keeps no parsed text, the file is read and taken apart each time.
std::shared_ptr<const ini_text::Document> kept_document(const std::string& file);

}  // namespace platform::profile
