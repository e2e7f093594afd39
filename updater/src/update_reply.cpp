/*
 * Parses the update service's JSON answer into the fields the updater uses. Four string members
 * are required, and the version text and an optional SHA-256 digest are checked. Answers that are
 * not JSON count as parse errors. Missing or mistyped members, a bad version or a bad digest count
 * as type errors.
 */
#include "updater/update_reply.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include "updater/version_rule.h"

namespace {

using json = nlohmann::json;

QString stringMember(const json& object, const char* key)
{
    return QString::fromStdString(object.at(key).get<std::string>());
}

}  // namespace

ReplyReading readUpdateReply(const QByteArray& body, UpdateReplyFields& fields)
{
    // Invalid UTF-8 reaches the reader as replacement characters.
    const QByteArray text = QString::fromUtf8(body).toUtf8();
    try {
        const json reply = json::parse(text.constBegin(), text.constEnd());
        // Fields are written as they are read, so on a later type error the earlier members have
        // already changed in fields.
        fields.openUrl = stringMember(reply, "open-url");
        fields.changelog = stringMember(reply, "changelog");
        fields.downloadUrl = stringMember(reply, "download-url");
        const QString latest = stringMember(reply, "latest-version");
        if (!isVersionText(latest))
            return {ReplyReading::Outcome::typeError,
                    QStringLiteral("latest-version is not a version of dotted decimal digits")};
        fields.latestVersion = latest;
        // When the member is absent, mandatoryUpdate keeps whatever value fields held before.
        if (reply.contains("mandatory-update"))
            fields.mandatoryUpdate = reply.at("mandatory-update").get<bool>();
        fields.sha256.clear();
        if (reply.contains("sha256")) {
            // The digest is lowercased first, so an upper-case digest passes and is stored in
            // lower case.
            const QString digest = stringMember(reply, "sha256").toLower();
            static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
            if (!hex.match(digest).hasMatch())
                return {ReplyReading::Outcome::typeError,
                        QStringLiteral("sha256 is not a SHA-256 digest in hexadecimal")};
            fields.sha256 = digest;
        }
        return {};
    } catch (const json::parse_error& e) {
        return {ReplyReading::Outcome::parseError, QString::fromUtf8(e.what())};
    } catch (const json::exception& e) {
        // Missing members and members of another type alike.
        return {ReplyReading::Outcome::typeError, QString::fromUtf8(e.what())};
    } catch (const std::exception& e) {
        // Any other standard exception also counts as a parse error.
        return {ReplyReading::Outcome::parseError, QString::fromUtf8(e.what())};
    }
}
