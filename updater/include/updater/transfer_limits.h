#pragma once
// How long and how much the updater waits for and takes from the service.

#include <QString>
#include <QtGlobal>

class QNetworkReply;

// A transfer is given up when no bytes have moved for this long.
constexpr int kTransferTimeoutMs = 10000;
// The whole update check, redirects included, is given up when it has not ended by then:
// an answer that trickles in never trips the silence above.
constexpr int kCheckTimeLimitMs = 30000;
// The most the answer to the update check may hold once decompressed; a real one is a few
// kilobytes.
constexpr qint64 kMaxCheckReplyBytes = 1024 * 1024;

struct CheckTimeLimits {
    int silenceMs = kTransferTimeoutMs;
    int wholeMs = kCheckTimeLimitMs;
};

// Why a reply that ended with an error failed: nothing moved for `silenceMs`, or Qt's
// description.
QString replyFailureText(const QNetworkReply& reply, int silenceMs = kTransferTimeoutMs);

// Why a check was given up when it had not ended within `wholeMs`.
QString checkTooLongText(int wholeMs);
