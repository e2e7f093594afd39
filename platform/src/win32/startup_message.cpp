/*
 * Shows a modal error box with one OK button and no owner window; both texts are widened first.
 */
#include "platform/startup_message.h"

#include <windows.h>

#include "win_text.h"

namespace platform {

void show_startup_error(const std::string& text, const std::string& caption)
{
    ::MessageBoxW(nullptr, win32::widen(text).c_str(), win32::widen(caption).c_str(),
                  MB_OK | MB_ICONERROR);
}

}  // namespace platform
