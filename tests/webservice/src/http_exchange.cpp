/*
 * Helpers for a recorded HTTP request and for building the replies a test server sends back.
 * Request lookups match header names without regard to case and split the target at its first '?'.
 * Each Reply factory starts from text() or a default Reply, then sets the kind and byte counts
 * that decide how much of the answer goes out and how the connection ends.
 */
#include "webservice/http_exchange.h"

#include <strings.h>

namespace webservice {

// Returns the value of the first header whose name matches without regard to case. A missing
// header gives an empty string, the same as an empty value, so use has_header to tell the two
// apart.
std::string RecordedRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::has_header(const std::string& name) const
{
    for (const auto& entry : headers) {
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0)
            return true;
    }
    return false;
}

// Without a '?', find returns npos and substr(0, npos) keeps the whole target; "/a?b=1" gives "/a"
// here and "b=1" from query().
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

std::string RecordedRequest::query() const
{
    const size_t mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

Reply Reply::json(int status, std::string body)
{
    return text(status, std::move(body), "application/json");
}

Reply Reply::text(int status, std::string body, std::string content_type)
{
    Reply reply;
    reply.status = status;
    reply.headers.emplace_back("Content-Type", std::move(content_type));
    reply.body = std::move(body);
    return reply;
}

Reply Reply::redirect(const std::string& location)
{
    Reply reply = text(302, "<html><body>Moved</body></html>", "text/html");
    reply.headers.emplace_back("Location", location);
    return reply;
}

Reply Reply::dropped()
{
    Reply reply;
    reply.kind = Kind::drop;
    return reply;
}

Reply Reply::partial_then_drop(std::string body, std::size_t sent_bytes)
{
    Reply reply = json(200, std::move(body));
    reply.kind = Kind::partial_then_drop;
    reply.sent_bytes = sent_bytes;
    return reply;
}

Reply Reply::stalled()
{
    Reply reply;
    reply.kind = Kind::stall;
    return reply;
}

Reply Reply::partial_then_stall(std::string body, std::size_t sent_bytes)
{
    Reply reply = json(200, std::move(body));
    reply.kind = Kind::partial_then_stall;
    reply.sent_bytes = sent_bytes;
    return reply;
}

Reply Reply::trickled(std::string body, std::size_t chunk_bytes, int pause_ms)
{
    Reply reply = text(200, std::move(body), "application/octet-stream");
    reply.kind = Kind::trickle;
    // A chunk size of zero is raised to one, because the server advances its write offset by this
    // count and zero would never move past the start.
    reply.sent_bytes = chunk_bytes == 0 ? 1 : chunk_bytes;
    reply.pause_ms = pause_ms;
    return reply;
}

}  // namespace webservice
