#pragma once
// The link to one emulator instance's game as one consistent copy: the adb serial and the
// memory-server connection to the game process.

#include <QString>

#include <cstdint>

#include "memclient/qz.h"

struct InstanceConnection {
    QString serial;
    QzSocket socket = 0;
    uint32_t game_pid = 0;
    int32_t process_handle = 0;
    uint32_t libmain_base = 0;
    uint16_t server_port = 0;
};
