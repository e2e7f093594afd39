#pragma once
// The end-to-end tests' fixture: a fresh rig per test.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "bot_rig.h"

namespace bot_e2e {

class EndToEndTest : public ::testing::Test, public BotRig {};

// The index of the first touch at or after `from` that lands within two pixels of `at`;
// -1 when there is none.
int find_touch(const std::vector<gamesim::Touch>& touches, gamesim::ScreenPoint at,
               std::size_t from = 0);

}  // namespace bot_e2e
