#include "updater/transfer_limits.h"

#include <QNetworkReply>

namespace {

QString secondsText(int ms) { return QString::number(ms / 1000.0); }

}  // namespace

QString replyFailureText(const QNetworkReply& reply, int silenceMs)
{
    // Qt ends a transfer whose time limit has passed as cancelled.
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("Nothing arrived for %1 seconds.").arg(secondsText(silenceMs));
    return reply.errorString();
}

QString checkTooLongText(int wholeMs)
{
    return QStringLiteral("the service's answer did not arrive in full within %1 seconds.")
        .arg(secondsText(wholeMs));
}
