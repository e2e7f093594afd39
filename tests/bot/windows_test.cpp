// Closing game windows, the refine popup and the refine window.

#include "bot_fixture.h"

using namespace bot_test;


TEST_F(BotTest, OpenWindowsAreClosedInKeyOrder)
{
    attach();
    // Bag and chat are open and offset 80 is closed, so exactly two taps are expected, bag first.
    game.write_u8(at("add_chat", 28, {4}), 1);  // bag
    game.write_u8(at("add_chat", 0, {4}), 1);   // chat
    game.write_u8(at("add_chat", 80, {4}), 0);
    int sleeps = 0;
    clock->on_sleep = [&] { ++sleeps; };
    bot().close_open_windows();
    EXPECT_EQ(inputs(), (std::vector<std::string>{tap_at(780, 400), tap_at(1023, 102)}));
    EXPECT_EQ(sleeps, 14 * 6);  // fourteen waits of 50 ms in 10 ms steps
}

TEST_F(BotTest, SharedClosePointAndNothingWithoutASerial)
{
    // Before attach() there is no device serial, and the check makes no call at all.
    bot().check_ui_windows();
    EXPECT_TRUE(fake->calls().empty());
    attach();
    game.write_u8(at("add_chat", 32, {4}), 1);  // shop
    bot().check_ui_windows();
    // The shop closes at 583,105, the same point the refine window's rounds begin with.
    EXPECT_EQ(inputs(), (std::vector<std::string>{tap_at(583, 105)}));
}

TEST_F(BotTest, RefinePopupPressesUntilItCloses)
{
    attach();
    const uint32_t popup = at("add_popup_tinhche", 0, {8});
    game.write_u32(popup, 1);
    // The popup word goes to 0 once two presses are in, so the presses stop after the second. Each
    // press is a 500 ms swipe that does not move.
    clock->on_sleep = [&] {
        if (inputs().size() == 2)
            game.write_u32(popup, 0);
    };
    bot().close_refine_popup();
    EXPECT_EQ(inputs(), (std::vector<std::string>{"swipe 535 283 535 283 500",
                                                  "swipe 535 401 535 401 500"}));
}

TEST_F(BotTest, RefineWindowThatStaysOpenGetsFiveRounds)
{
    attach();
    game.write_u8(at("add_chat", 40, {4}), 1);
    bot().clear_refine_window();
    const auto taps = inputs();
    // Five rounds of 17 taps each: one close tap, then 8 pairs; taps[17] starts the second round.
    ASSERT_EQ(taps.size(), 5u * (1 + 8 * 2));
    EXPECT_EQ(taps[0], tap_at(583, 105));
    EXPECT_EQ(taps[1], tap_at(945, 539));
    EXPECT_EQ(taps[2], tap_at(220, 160));
    EXPECT_EQ(taps[16], tap_at(570, 160));
    EXPECT_EQ(taps[17], tap_at(583, 105));
}

TEST_F(BotTest, StopEndsTheWindowWalksAtOnce)
{
    attach();
    game.write_u8(at("add_chat", 40, {4}), 1);
    for (int offset : {80, 68, 168})
        game.write_u8(at("add_chat", offset, {4}), 1);
    // The stop comes after the second tap, and none of the other three open windows is tapped.
    clock->on_sleep = [&] {
        if (inputs().size() == 2)
            bot().set_stop(true);
    };
    bot().check_ui_windows();
    EXPECT_EQ(inputs().size(), 2u);
}
