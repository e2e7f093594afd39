#pragma once
// One request as the stand-in received it, and the reply (or misbehaviour) it answers with.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace webservice {

struct RecordedRequest {
    std::string method;
    std::string target;  // raw, as sent on the request line
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;

    // The first header of that name (any letter case); empty when absent.
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
    std::string path() const;   // the target without its query
    std::string query() const;  // the text after "?", raw
};

struct Reply {
    enum class Kind {
        normal,             // status, headers and body
        drop,               // close the connection without a byte
        partial_then_drop,  // headers announcing the whole body, `sent_bytes` of it, close
        stall,              // send nothing and keep the connection open
        partial_then_stall, // headers, `sent_bytes` of the body, then nothing more
        trickle,            // headers, then the body `sent_bytes` at a time, `pause_ms` apart
    };

    Kind kind = Kind::normal;
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type defaults to JSON
    std::string body;
    std::size_t sent_bytes = 0;
    int pause_ms = 0;
    bool send_length = true;  // false: no Content-Length, the end of the body is the close

    static Reply json(int status, std::string body);
    static Reply text(int status, std::string body, std::string content_type);
    static Reply redirect(const std::string& location);
    static Reply dropped();
    static Reply partial_then_drop(std::string body, std::size_t sent_bytes);
    static Reply stalled();
    static Reply partial_then_stall(std::string body, std::size_t sent_bytes);
    static Reply trickled(std::string body, std::size_t chunk_bytes, int pause_ms);
};

}  // namespace webservice
