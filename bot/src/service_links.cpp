#include "service_links.h"

#include <memory>

#include "service/service_client.h"

OffsetSource service_offset_source(const ServiceDeployment& deployment)
{
    auto client = std::make_shared<ServiceClient>(deployment);
    return [client] { return client->download_game_data(); };
}

Notifier service_notifier(const ServiceDeployment& deployment)
{
    auto client = std::make_shared<ServiceClient>(deployment);
    return [client](const std::string& chat_id, const std::string& text) {
        return client->send_telegram_message(chat_id, text).reason;
    };
}
