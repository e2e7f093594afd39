/*
 * URL checks. A URL is HTTPS only when it is valid, has the https scheme in any case and has a
 * host. It is on the service host only when both URLs are HTTPS, their hosts and ports match (a
 * missing port counts as 443) and it has no user info.
 */
#include "updater/url_rules.h"

bool isHttpsUrl(const QUrl& url)
{
    return url.isValid() &&
           url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty();
}

bool isOnServiceHost(const QUrl& url, const QUrl& service)
{
    return isHttpsUrl(url) && isHttpsUrl(service) &&
           url.host().compare(service.host(), Qt::CaseInsensitive) == 0 &&
           url.port(443) == service.port(443) && url.userInfo().isEmpty();
}

QUrl resolvedRedirect(const QUrl& answered, const QUrl& target)
{
    return answered.resolved(target);
}
