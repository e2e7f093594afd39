#pragma once
// Values the stand-in service is set up with or reports, shared by its local and remote forms.

#include <optional>
#include <string>

namespace webservice {

struct LatestVersionReply {
    std::string open_url;
    std::string changelog = "Bug fixes";
    std::string download_url;  // default: <base URL>files/GameUpdate.zip
    std::string latest_version = "1.0.2.3";
    std::optional<bool> mandatory_update;
    std::optional<std::string> sha256;  // hex digest of the archive, sent when set
};

struct SentMessage {
    std::string chat_id;  // decoded
    std::string text;     // decoded
};

}  // namespace webservice
