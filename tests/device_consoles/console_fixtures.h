#pragma once
// Console output in the formats the real programs print.

namespace consoles_test {

// The instance list as dnconsole prints it: index, title, top window, bind window,
// android started, player pid, virtual machine pid, width, height, dpi; CR LF lines.
inline constexpr const char* kList2 =
    "0,Wexa(11),0,0,0,-1,-1,960,540,240\r\n"
    "1,Wexa(1),197398,263184,1,6236,512,1067,600,240\r\n"
    "2,Wexa(2),0,0,0,-1,-1,1067,600,240\r\n"
    "3,Wexa(3),0,0,1,700\r\n"
    "../../evil,Wexa(4),0,0,1,701,702,1067,600,240\r\n";

// netstat -ano in the Windows layout. Only the 127.0.0.1:5559 line is a listening socket
// of process 512 on the loopback address.
inline constexpr const char* kNetstat =
    "\r\n"
    "Active Connections\r\n"
    "\r\n"
    "  Proto  Local Address          Foreign Address        State           PID\r\n"
    "  TCP    0.0.0.0:135            0.0.0.0:0              LISTENING       1100\r\n"
    "  TCP    127.0.0.1:5125         0.0.0.0:0              LISTENING       4\r\n"
    "  TCP    127.0.0.1:5555         0.0.0.0:0              LISTENING       5120\r\n"
    "  TCP    127.0.0.1:5555         127.0.0.1:50022        ESTABLISHED     512\r\n"
    "  TCP    127.0.0.10:5557        0.0.0.0:0              LISTENING       512\r\n"
    "  TCP    127.0.0.1:5559         0.0.0.0:0              LISTENING       512\r\n"
    "  TCP    127.0.0.1:5561         0.0.0.0:0              ABHÖREN         6236\r\n"
    "  TCP    [::1]:5563             [::]:0                 LISTENING       512\r\n"
    "  UDP    127.0.0.1:5565         *:*                                    512\r\n";

}  // namespace consoles_test
