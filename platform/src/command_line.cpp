#include "platform/process.h"

namespace platform {

CommandLine interpreter_command(ShellDialect dialect, const std::string& text)
{
    if (dialect == ShellDialect::Cmd)
        return {std::string(), "cmd.exe /C " + text};
    return {std::string(), text};
}

}  // namespace platform
