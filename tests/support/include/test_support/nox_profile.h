#pragma once
// A user profile whose Nox folder (AppData/Local/Nox, where Nox keeps its instances'
// files) a test may fill.
//
// Linux: a fresh folder of the test's own, made the profile through HOME.
// Windows: the profile folder cannot be moved, so the real one is used, and only where no
// Nox of the user's lies: its Nox folder must be missing or one a test made (a marker file
// in it). That holds in a wine prefix made for the test run. Processes take turns on the
// folder through a named mutex; it is emptied when taken and removed when given back.

#include <memory>
#include <string>

namespace test_support {

class NoxProfile {
public:
    // Throws std::runtime_error when the folder is a user's own or cannot be had.
    NoxProfile();
    ~NoxProfile();  // on the thread that made it (the mutex belongs to that thread)
    NoxProfile(const NoxProfile&) = delete;
    NoxProfile& operator=(const NoxProfile&) = delete;

    // The user profile folder, without a trailing separator.
    const std::string& profile() const { return profile_; }
    // Nox's folder in it, with a trailing '/'.
    const std::string& nox_folder() const { return nox_; }

    // Why a NoxProfile cannot be made here (a user's own Nox folder); empty when it can.
    static std::string unavailable_reason();

private:
    struct Hold;
    std::unique_ptr<Hold> hold_;
    std::string profile_;
    std::string nox_;
};

}  // namespace test_support
