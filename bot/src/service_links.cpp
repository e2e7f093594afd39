#include "service_links.h"

#include <memory>
#include <mutex>

#include "service/service_client.h"

namespace {

// A client made at its first use, on the thread that uses it: making one reads the
// service settings, which a worker's start on the window's thread must not wait for.
class LazyClient {
public:
    explicit LazyClient(const ServiceDeployment& deployment) : deployment_(deployment) {}

    ServiceClient& get()
    {
        std::call_once(made_, [this] { client_ = std::make_unique<ServiceClient>(deployment_); });
        return *client_;
    }

private:
    const ServiceDeployment deployment_;
    std::once_flag made_;
    std::unique_ptr<ServiceClient> client_;
};

}  // namespace

OffsetSource service_offset_source(const ServiceDeployment& deployment)
{
    auto client = std::make_shared<LazyClient>(deployment);
    return [client] { return client->get().download_game_data(); };
}

Notifier service_notifier(const ServiceDeployment& deployment)
{
    auto client = std::make_shared<LazyClient>(deployment);
    return [client](const std::string& chat_id, const std::string& text) {
        return client->get().send_telegram_message(chat_id, text).reason;
    };
}
