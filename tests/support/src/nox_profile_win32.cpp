/*
 * On Windows the Nox folder sits in the real user's profile, so tests may use it only when it is
 * absent or marked as made by a test. A named mutex in the session's local namespace lets one test
 * at a time hold the folder, across processes. The constructor takes the mutex, empties the folder
 * and recreates it with the marker file. The destructor removes the folder and gives the mutex
 * back.
 */
#include "test_support/nox_profile.h"

#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "platform/filesystem.h"
#include "test_support/fake_program.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

// The name of an empty file written in the folder; its presence marks the folder as one a test
// made.
constexpr char kMarker[] = "made-by-a-velmora-test";
// Only a hang guard: a test holds the folder for seconds.
constexpr DWORD kTakeLimitMs = 10 * 60 * 1000;

std::string nox_folder_of_this_user()
{
    const std::string profile = platform::user_profile_dir();
    return profile.empty() ? std::string() : profile + "/AppData/Local/Nox/";
}

bool made_by_a_test(const std::string& nox)
{
    std::error_code ec;
    // A folder that does not exist counts as a test's. With an error code, exists reports false on
    // failure instead of throwing.
    return !fs::exists(nox, ec) || fs::exists(nox + kMarker, ec);
}

}  // namespace

struct NoxProfile::Hold {
    HANDLE mutex = nullptr;
};

std::string NoxProfile::unavailable_reason()
{
    const std::string nox = nox_folder_of_this_user();
    if (nox.empty())
        return "this user has no profile folder";
    if (!made_by_a_test(nox))
        return "Nox's folder " + nox + " is this user's own; it is left alone";
    return {};
}

NoxProfile::NoxProfile() : hold_(std::make_unique<Hold>())
{
    nox_ = nox_folder_of_this_user();
    if (nox_.empty())
        throw std::runtime_error("this user has no profile folder");
    profile_ = platform::user_profile_dir();
    hold_->mutex = ::CreateMutexW(nullptr, FALSE, L"Local\\VelmoraTestNoxFolder");
    if (!hold_->mutex)
        throw std::runtime_error("cannot make the Nox folder's mutex");
    // An abandoned mutex was held by a test that ended without giving it back: ours now.
    const DWORD taken = ::WaitForSingleObject(hold_->mutex, kTakeLimitMs);
    if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) {
        ::CloseHandle(hold_->mutex);
        throw std::runtime_error("another test held Nox's folder beyond the time limit");
    }
    // Checked only after the mutex is held, so another test cannot be writing the folder or its
    // marker at that moment.
    if (!made_by_a_test(nox_)) {
        ::ReleaseMutex(hold_->mutex);
        ::CloseHandle(hold_->mutex);
        throw std::runtime_error(unavailable_reason());
    }
    std::error_code ec;
    // Removal errors are ignored; create_directories below throws if the folder still cannot be
    // made.
    fs::remove_all(nox_, ec);
    fs::create_directories(nox_);
    write_file(nox_ + kMarker, "");
}

NoxProfile::~NoxProfile()
{
    std::error_code ec;
    fs::remove_all(nox_, ec);
    ::ReleaseMutex(hold_->mutex);
    ::CloseHandle(hold_->mutex);
}

}  // namespace test_support
