/*
 * Sends HTTP GET and POST requests through libcurl and turns each outcome into an HttpReply. Every
 * request goes through perform, which builds a fresh easy handle and attaches the header lines,
 * the body, the size-capped write_callback, the timeouts and the CA file from the HttpOptions
 * given at construction. perform then reports completion, status, body or an error text. get and
 * post hand back the whole reply, while http_get and http_post keep only its body, which stays
 * empty when the transfer failed. Each client calls curl_global_init when made and
 * curl_global_cleanup when destroyed.
 */
#include "service/http_client.h"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <utility>

#include "platform/log.h"
#include "service/service_settings.h"

using platform::log::Subsystem;

namespace {

// These deleters let unique_ptr free the easy handle and the header list on every return path of
// perform, the early ones included.
struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// A failed transfer in the words a user can act on.
std::string failure_reason(CURLcode code, const ReplyBody& body, const HttpOptions& options)
{
    // Checked before the code: a cap hit in write_callback makes libcurl stop with a write error,
    // and that error's own text would not say the reply was too big.
    if (body.over_limit)
        return "reply larger than " + std::to_string(body.limit) + " bytes";
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
        return "certificate not trusted";
    case CURLE_SSL_CACERT_BADFILE:
        return "CA file cannot be read: " + options.ca_file;
    case CURLE_COULDNT_CONNECT:
        return "connection refused";
    case CURLE_OPERATION_TIMEDOUT:
        return "time-out";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "host not found";
    default:
        return curl_easy_strerror(code);
    }
}

}  // namespace

// Appends each chunk libcurl delivers to the ReplyBody given as CURLOPT_WRITEDATA, never letting
// it grow past body->limit. Returning anything other than the byte count makes libcurl abort the
// transfer, and perform then reports that transfer as failed.
std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* body = static_cast<ReplyBody*>(user);
    // libcurl passes size 1; anything whose product would not fit is over any limit.
    if (size != 0 && count > body->limit / size) {
        body->over_limit = true;
        return 0;
    }
    const std::size_t bytes = size * count;
    // This subtraction cannot underflow, because every append is checked against the limit, so
    // bytes.size() never exceeds it. With a limit of 1000, 900 bytes held and 200 arriving, 200 >
    // 100 marks the body over the limit.
    if (bytes > body->limit - body->bytes.size()) {
        body->over_limit = true;
        return 0;
    }
    // An exception must not unwind through libcurl; a short count ends the transfer instead.
    try {
        body->bytes.append(data, bytes);
    } catch (const std::exception&) {
        return 0;
    }
    return bytes;
}

// Takes its options from the profile settings.
HttpClient::HttpClient() : HttpClient(service_settings::http_options()) {}

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options))
{
    curl_global_init(CURL_GLOBAL_ALL);
}

HttpClient::~HttpClient() { curl_global_cleanup(); }

std::string HttpClient::http_get(const std::string& url, const std::vector<std::string>& headers)
{
    HttpReply reply = perform(url, nullptr, headers);
    return std::move(reply.body);
}

std::string HttpClient::http_post(const std::string& url, const std::string& body,
                                  const std::vector<std::string>& headers)
{
    HttpReply reply = perform(url, &body, headers);
    return std::move(reply.body);
}

HttpReply HttpClient::get(const std::string& url, const std::vector<std::string>& headers)
{
    return perform(url, nullptr, headers);
}

HttpReply HttpClient::post(const std::string& url, const std::string& body,
                           const std::vector<std::string>& headers)
{
    return perform(url, &body, headers);
}

HttpReply HttpClient::perform(const std::string& url, const std::string* post_body,
                              const std::vector<std::string>& headers)
{
    HttpReply reply;
    // A new handle per request, so no option set for an earlier request carries over.
    EasyHandle handle(curl_easy_init());
    if (!handle) {
        reply.error = "out of memory";
        return reply;
    }
    CURL* curl = handle.get();

    HeaderList header_list;
    if (!headers.empty()) {
        for (const std::string& line : headers) {
            // curl_slist_append hands back the list's head, which after the first line is the
            // pointer already held. Releasing first keeps reset from freeing the very list it is
            // being given.
            curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
            if (!grown) {
                reply.error = "out of memory";
                return reply;
            }
            header_list.release();
            header_list.reset(grown);
        }
        // libcurl uses this list during curl_easy_perform, and header_list lives until the end of
        // this call.
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (post_body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // With its length, a body is sent whole, NUL bytes and all.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(post_body->size()));
        // libcurl reads the caller's string during the transfer without copying it, so post_body
        // must stay alive until perform returns.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post_body->data());
    }
    ReplyBody body;
    // The cap comes from the options; write_callback refuses anything beyond it.
    body.limit = options_.reply_limit_bytes;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_callback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

    // A silent or stalled peer must not hold the caller for ever, and a worker thread must
    // not get signals from the resolver.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options_.connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options_.transfer_timeout_ms);
    // An empty setting leaves the choice of CA to libcurl's own default.
    if (!options_.ca_file.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file.c_str());

    const CURLcode res = curl_easy_perform(curl);
    if (res != CURLE_OK) {
        reply.error = failure_reason(res, body, options_);
        if (post_body) {
            // Only a POST logs the code and the reason; a GET logs a fixed line and nothing of its
            // request.
            platform::log::info(Subsystem::service) << "res: " << static_cast<int>(res);
            platform::log::error(Subsystem::service) << "cURL Error: " << reply.error;
        } else {
            platform::log::info(Subsystem::service) << "Res Error";
        }
        // Whatever arrived before the failure is not a reply.
        return reply;
    }
    // Completed means the transfer finished, not that the service agreed: a 404 reply lands here
    // too, and callers read status.
    reply.completed = true;
    reply.body = std::move(body.bytes);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

// Keeps letters, digits and - . _ ~ and writes every other byte as % plus two uppercase hex
// digits, so "a b/é" in UTF-8 becomes "a%20b%2F%C3%A9". Three characters per byte is the most any
// input needs, hence the reserve.
std::string HttpClient::url_encode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // Unsigned, so a byte such as 0xC3 shifts to index 12 rather than to a negative value.
        const auto byte = static_cast<unsigned char>(ch);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    return out;
}
