/*
 * Gives each test a throwaway profile: a temporary folder set as HOME while the object lives, with
 * the Nox folder created under it. Since nothing shared is touched, unavailable_reason always
 * returns empty.
 */
#include "test_support/nox_profile.h"

#include <filesystem>

#include "test_support/environment.h"
#include "test_support/fake_program.h"

namespace test_support {

struct NoxProfile::Hold {
    TempDir folder;
    ScopedEnv home{"HOME", folder.path()};
};

NoxProfile::NoxProfile() : hold_(std::make_unique<Hold>())
{
    profile_ = hold_->folder.path();
    nox_ = profile_ + "/AppData/Local/Nox/";
    std::filesystem::create_directories(nox_);
}

NoxProfile::~NoxProfile() = default;

std::string NoxProfile::unavailable_reason() { return {}; }

}  // namespace test_support
