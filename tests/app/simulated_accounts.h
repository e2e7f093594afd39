#pragma once
// Accounts Wexa(1) to Wexa(n) on simulated LDPlayer instances whose characters stand in the game
// world, a working folder whose settings point at them, and the stand-in service with
// "alice" logged in: the main window's workers run against them through the real code
// paths.

#include <memory>
#include <string>

#include "app_test_env.h"
#include "gamesim/simulator.h"
#include "simtime/simulated_time.h"

class Tovarelle;

namespace app_test {

class SimulatedAccounts {
public:
    // Simulated time for tests; the wall clock for a benchmark that reports real time.
    enum class Time { Simulated, Wall };
    // Throws std::runtime_error when a game fails.
    explicit SimulatedAccounts(int count, Time time = Time::Simulated);
    ~SimulatedAccounts();
    SimulatedAccounts(const SimulatedAccounts&) = delete;
    SimulatedAccounts& operator=(const SimulatedAccounts&) = delete;

    // The character of Wexa(n): "Hero<n>", level 40 + n, standing at (100 + n, 60 + n) in Noria.
    static gamesim::Character character(int n);

    // A main window with `rows` rows whose workers reach the simulated instances.
    std::unique_ptr<Tovarelle> open_window(int rows);
    void point_process_at_simulator();
    // Map 1 of every account is Noria at the spot its character stands on.
    void give_training_points();

    int count;
    WorkFolder folder;
    ServiceFixture fixture;
    // The workers' and the games' simulated time (none on the wall clock): it runs as fast
    // as they can go, as this thread takes no part in it; the tests' real-time limits only
    // guard against a hang.
    std::shared_ptr<simtime::SimulatedTime> time;
    gamesim::Simulator sim;
};

}  // namespace app_test
