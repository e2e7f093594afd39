#pragma once
// The test process's environment, which the programs it starts inherit.

#include <string>

namespace test_support {

#ifdef _WIN32
inline constexpr char kPathListSeparator = ';';
#else
inline constexpr char kPathListSeparator = ':';
#endif

void set_env(const char* name, const std::string& value);
void unset_env(const char* name);

// Sets a variable (or removes it, for nullptr) for as long as it lives, then puts back
// what was there before.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string previous_;
};

// `folder` in front of the programs the PATH variable names.
std::string path_with_first(const std::string& folder);

}  // namespace test_support
