#include "platform/user_environment.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

bool set_user_environment_variable(const std::string& name, const std::string& value)
{
    if (name.empty() || name.find('=') != std::string::npos ||
        name.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
        return false;
    // Setters of this process take turns; an unchanged value is left alone, so the
    // environment is not rewritten under threads that are starting children.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (const char* current = std::getenv(name.c_str()); current && value == current)
        return true;
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

}  // namespace platform
