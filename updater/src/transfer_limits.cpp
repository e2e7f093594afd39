#include "updater/transfer_limits.h"

#include <QNetworkReply>

QString replyFailureText(const QNetworkReply& reply)
{
    // Qt ends a transfer whose time limit has passed as cancelled.
    if (reply.error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("Nothing arrived for %1 seconds.").arg(kTransferTimeoutMs / 1000);
    return reply.errorString();
}
