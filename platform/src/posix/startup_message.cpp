/*
 * Writes the startup error to standard error as one "caption: text" line.
 */
#include "platform/startup_message.h"

#include <iostream>

namespace platform {

void show_startup_error(const std::string& text, const std::string& caption)
{
    std::cerr << caption << ": " << text << std::endl;
}

}  // namespace platform
