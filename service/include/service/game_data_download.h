#pragma once

#include <map>
#include <string>

// A game-data download: the offsets, or why there are none.
struct GameDataDownload {
    std::map<std::string, std::string> offsets;
    // Why the download gave nothing, in a few words ("time-out", "status 502", ...); empty
    // when it worked and when nobody is logged in (no request is made then).
    std::string failure;
    // The service turned the login token away: asking again will not help.
    bool refused = false;
};
