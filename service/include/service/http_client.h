#pragma once
// Blocking HTTPS requests over libcurl; one fresh easy handle per request.

#include <cstddef>
#include <string>
#include <vector>

struct HttpOptions {
    std::string ca_file;  // trusted authorities; empty: the system's own store
    long connect_timeout_ms = 10000;
    long transfer_timeout_ms = 30000;
};

struct HttpReply {
    bool completed = false;  // the transfer ran to its end; body is empty otherwise
    long status = 0;         // HTTP status code of a completed transfer
    std::string body;
    std::string error;       // why the transfer failed; empty when it completed
};

class HttpClient {
public:
    HttpClient();  // options from the settings file
    explicit HttpClient(HttpOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The response body whatever the status; empty when the transfer failed, so that a
    // cut-off body is never taken for a reply.
    std::string http_get(const std::string& url, const std::vector<std::string>& headers);
    std::string http_post(const std::string& url, const std::string& body,
                          const std::vector<std::string>& headers);

    HttpReply get(const std::string& url, const std::vector<std::string>& headers);
    HttpReply post(const std::string& url, const std::string& body,
                   const std::vector<std::string>& headers);

    // Percent-encodes every byte outside A-Z a-z 0-9 - . _ ~ (upper-case hex digits).
    static std::string url_encode(const std::string& text);

    const HttpOptions& options() const { return options_; }

private:
    HttpReply perform(const std::string& url, const std::string* post_body,
                      const std::vector<std::string>& headers);

    HttpOptions options_;
};

// libcurl's write callback: appends the data to the std::string behind `user`; 0 when it
// cannot, which makes libcurl end the transfer as failed.
std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user);
