#include "platform/single_instance.h"

#include <windows.h>

#include "win_handle.h"
#include "win_text.h"

namespace platform {

struct SingleInstance::Lock {
    win32::Handle mutex;  // closed when the object goes; the system releases it at exit too
};

SingleInstance::SingleInstance(const std::string& name) : lock_(std::make_unique<Lock>())
{
    lock_->mutex.reset(::CreateMutexW(nullptr, TRUE, win32::widen(name).c_str()));
    if (!lock_->mutex)
        return;
    state_ = ::GetLastError() == ERROR_ALREADY_EXISTS ? State::AlreadyRunning : State::Held;
}

SingleInstance::~SingleInstance() = default;

}  // namespace platform
