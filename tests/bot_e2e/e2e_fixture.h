#pragma once
// The end-to-end tests' fixture: a fresh rig per test.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "bot_rig.h"

namespace bot_e2e {

class EndToEndTest : public ::testing::Test, public BotRig {};

#ifdef _WIN32
// Every adb call starts two processes, which takes a tenth of a second or more under wine:
// a game on a fast clock runs slower there, so that it does not move on further during one
// call than it does on Linux, and real-time limits are longer, as a worker makes dozens of
// calls before it trains.
constexpr int kGameSpeedUp = 8;
constexpr int kRealWaitMs = 120000;
#else
constexpr int kGameSpeedUp = 20;
constexpr int kRealWaitMs = 30000;
#endif

// The index of the first touch at or after `from` that lands within two pixels of `at`;
// -1 when there is none.
int find_touch(const std::vector<gamesim::Touch>& touches, gamesim::ScreenPoint at,
               std::size_t from = 0);

}  // namespace bot_e2e
