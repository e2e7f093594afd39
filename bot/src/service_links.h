#pragma once
// The bot's two uses of the web service, each over a client of its own made on the thread
// that first uses it: the game-data download and the messenger notifications.

#include "bot_account.h"
#include "game_state.h"
#include "service/deployment.h"

OffsetSource service_offset_source(const ServiceDeployment& deployment);
Notifier service_notifier(const ServiceDeployment& deployment);
