#pragma once
// How long and how much the updater waits for and takes from the service.

#include <QString>
#include <QtGlobal>

class QNetworkReply;

// A transfer is given up when no bytes have moved for this long.
constexpr int kTransferTimeoutMs = 10000;
// The most the answer to the update check may hold once decompressed; a real one is a few
// kilobytes.
constexpr qint64 kMaxCheckReplyBytes = 1024 * 1024;

// Why a reply that ended with an error failed: the time limit above, or Qt's description.
QString replyFailureText(const QNetworkReply& reply);
