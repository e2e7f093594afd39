#include "service/http_client.h"

#include <curl/curl.h>

#include <exception>
#include <iostream>
#include <memory>
#include <utility>

#include "service/service_settings.h"

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

}  // namespace

std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user)
{
    const std::size_t bytes = size * count;
    // An exception must not unwind through libcurl; a short count ends the transfer instead.
    try {
        static_cast<std::string*>(user)->append(data, bytes);
    } catch (const std::exception&) {
        return 0;
    }
    return bytes;
}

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
    EasyHandle handle(curl_easy_init());
    if (!handle) {
        reply.error = "no transfer could be set up";
        return reply;
    }
    CURL* curl = handle.get();

    HeaderList header_list;
    if (!headers.empty()) {
        for (const std::string& line : headers) {
            curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
            if (!grown) {
                reply.error = "no transfer could be set up";
                return reply;
            }
            header_list.release();
            header_list.reset(grown);
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (post_body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post_body->c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_callback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);

    // A silent or stalled peer must not hold the caller for ever, and a worker thread must
    // not get signals from the resolver.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options_.connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options_.transfer_timeout_ms);
    if (!options_.ca_file.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file.c_str());

    const CURLcode res = curl_easy_perform(curl);
    if (res != CURLE_OK) {
        if (post_body) {
            std::cout << "res: " << static_cast<int>(res) << std::endl;
            std::cerr << "cURL Error: " << curl_easy_strerror(res) << std::endl;
        } else {
            std::cout << "Res Error" << std::endl;
        }
        // Whatever arrived before the failure is not a reply.
        reply.body.clear();
        reply.error = curl_easy_strerror(res);
        return reply;
    }
    reply.completed = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

std::string HttpClient::url_encode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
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
