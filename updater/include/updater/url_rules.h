#pragma once
// Where the updater may fetch from.

#include <QUrl>

// An absolute https URL with a host.
bool isHttpsUrl(const QUrl& url);

// An https URL on the same host (any letter case) and port as the service's own URL.
bool isOnServiceHost(const QUrl& url, const QUrl& service);

// A redirect target as a server wrote it, resolved against the URL that answered.
QUrl resolvedRedirect(const QUrl& answered, const QUrl& target);
