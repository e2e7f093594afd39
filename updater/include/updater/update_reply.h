#pragma once
// The service's answer to the latest-version query.

#include <QByteArray>
#include <QString>

struct UpdateReplyFields {
    QString openUrl;  // "open-url": a page to open instead of downloading
    QString changelog;  // "changelog"
    QString downloadUrl;  // "download-url": the archive
    QString latestVersion;  // "latest-version"
    bool mandatoryUpdate = false;  // "mandatory-update", optional
    QString sha256;  // "sha256", optional: lower-case hex digest of the archive
};

struct ReplyReading {
    enum class Outcome { read, parseError, typeError };
    Outcome outcome = Outcome::read;
    QString message;  // the JSON reader's message when not read

    bool ok() const { return outcome == Outcome::read; }
};

// Reads `body` into `fields` member by member in the order above. On an error the members
// read before it keep their new values and the rest their old ones; a "latest-version"
// that is not a version is an error. "mandatory-update" keeps its old value when absent;
// "sha256" is cleared when absent.
ReplyReading readUpdateReply(const QByteArray& body, UpdateReplyFields& fields);
