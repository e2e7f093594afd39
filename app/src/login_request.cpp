#include "login_request.h"

#include <QMetaObject>

LoginRequest::LoginRequest(QObject* parent) : QObject(parent) {}

LoginRequest::~LoginRequest()
{
    cancelled_ = true;
    join();
}

bool LoginRequest::start_erased(std::function<std::function<void()>()> work)
{
    if (busy_)
        return false;
    join();
    busy_ = true;
    thread_ = std::thread([this, work = std::move(work)] {
        std::function<void()> deliver = work();
        // Queued: it runs on the GUI thread, and not at all once this object is gone.
        QMetaObject::invokeMethod(
            this,
            [this, deliver = std::move(deliver)] {
                busy_ = false;
                deliver();
            },
            Qt::QueuedConnection);
    });
    return true;
}

void LoginRequest::join()
{
    if (thread_.joinable())
        thread_.join();
}
