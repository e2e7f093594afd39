#pragma once
// The account's input to its instance: taps, swipes and text through adb, on the reference
// screen (screen_points.h). Each command holds the input lock and runs only while the bot is
// not stopped, so a stop can wait for the one being started.

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "bot_account.h"
#include "device/adb_device.h"
#include "instance_link.h"
#include "screen_points.h"

class BotInput {
public:
    BotInput(BotAccount& account, InstanceLink& link);

    void tap(int x, int y, int count = 1);
    void tap(ScreenPoint p, int count = 1) { tap(p.x, p.y, count); }
    // A point given as fractions of the screen.
    void tap_fraction(float fx, float fy);
    // Swipes between points of the screen without the title bar.
    void swipe(int x1, int y1, int x2, int y2, int ms);
    void input_text(const QString& text);
    void tap_and_wait(int x, int y, int wait_after = 500);
    void tap_and_wait(ScreenPoint p, int wait_after = 500) { tap_and_wait(p.x, p.y, wait_after); }
    // A long touch at a point, then the wait.
    void press(ScreenPoint p, int wait_after = 500);
    // A swipe from one point to another.
    void drag(ScreenPoint from, ScreenPoint to, int ms);

    // Sets the stop flag; an input command that has just been decided on gets up to
    // `bound` to start, so no command begins after this returns. One that has run longer
    // is already at the instance and is not waited for. True when no command runs.
    bool halt_input(std::chrono::milliseconds bound);

private:
    class Command;
    // A refused point goes to the account's log.
    void report(const AdbOutcome& outcome);

    BotAccount& account;
    InstanceLink& link;
    std::mutex input_mutex;
    std::atomic<int64_t> input_started_ms{0};  // steady time the running command began; 0: none
    // Told when a command ends, so a stop sleeps once instead of looking again and again:
    // the window's thread stops every account at once and each wake-up waits for a core.
    std::mutex ended_mutex;
    std::condition_variable command_ended;
};
