// The stand-in web service as a program of its own, for runs of the real programs against it.
// It keeps its certificates and RSA key pair in the folder given with --dir (made on first
// use), prints where it listens and what a client must trust, and serves until SIGINT or
// SIGTERM.
//
// With --control PORT_FILE it serves the control channel instead, for tests that run on
// another system (Windows tests under wine): each of their stand-ins is made here on
// demand. The port goes to PORT_FILE, and to standard output, once it listens.

#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webservice/control_server.h"
#include "webservice/stand_in_service.h"

namespace {

using webservice::LatestVersionReply;
using webservice::RecordedRequest;

// Printed to standard error, with exit code 2, when the arguments cannot be parsed.
constexpr const char* kUsage =
    "usage: velmora_webservice --dir DIR [--port N] [--account USER:PASSWORD]...\n"
    "       [--latest-version V] [--download-url URL] [--open-url URL] [--changelog TEXT]\n"
    "       [--mandatory-update true|false] [--bot-token TOKEN] [--file PATH=LOCAL_FILE]...\n"
    "       [--record FILE]\n"
    "       velmora_webservice --control PORT_FILE\n";

// Reads the file as raw bytes and throws when it cannot be opened.
std::string read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates the file, then checks the stream after writing, so a failed open or write throws.
void write_whole(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Optional fields left unset keep the service's own defaults in run(). dir is required, and port 0
// lets the system choose.
struct Options {
    std::string dir;
    std::uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> accounts;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> latest_version, download_url, open_url, changelog, bot_token;
    std::optional<bool> mandatory_update;
    std::string record;
};

bool parse_options(int argc, char** argv, Options& options)
{
    // Every option takes exactly one value, so a flag in last position without one fails.
    // --account and --file add an entry each time, while any other option given twice keeps its
    // last value.
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        auto split_at = [&](char separator, std::vector<std::pair<std::string, std::string>>& into) {
            // Splits at the first separator, so "USER:PASS:x" gives user "USER" and password
            // "PASS:x".
            const size_t at = value.find(separator);
            if (at == std::string::npos)
                return false;
            into.emplace_back(value.substr(0, at), value.substr(at + 1));
            return true;
        };
        if (name == "--dir") {
            options.dir = value;
        } else if (name == "--port") {
            // Parsing into uint16_t rejects values above 65535 as well as trailing text.
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), options.port);
            if (error != std::errc() || end != value.data() + value.size())
                return false;
        } else if (name == "--account") {
            if (!split_at(':', options.accounts))
                return false;
        } else if (name == "--file") {
            if (!split_at('=', options.files))
                return false;
        } else if (name == "--latest-version") {
            options.latest_version = value;
        } else if (name == "--download-url") {
            options.download_url = value;
        } else if (name == "--open-url") {
            options.open_url = value;
        } else if (name == "--changelog") {
            options.changelog = value;
        } else if (name == "--mandatory-update") {
            if (value != "true" && value != "false")
                return false;
            options.mandatory_update = value == "true";
        } else if (name == "--bot-token") {
            options.bot_token = value;
        } else if (name == "--record") {
            options.record = value;
        } else {
            return false;
        }
    }
    return !options.dir.empty();
}

// This works only because main blocks both signals in every thread, which leaves them pending for
// sigwait.
int wait_for_stop_signal()
{
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    return signal_number;
}

int run_control(const std::string& port_file)
{
    webservice::ControlServer server;
    // Written whole under another name first, so a reader never sees half a number.
    const std::string partial = port_file + ".partial";
    // Each run writes the number again, replacing any older file at port_file.
    write_whole(partial, std::to_string(server.port()) + "\n");
    std::filesystem::rename(partial, port_file);
    std::cout << "control_port " << server.port() << std::endl;
    wait_for_stop_signal();
    server.stop();
    return 0;
}

int run(const Options& options)
{
    namespace fs = std::filesystem;
    // create_directories does nothing when the folder already exists.
    fs::create_directories(options.dir);
    webservice::TlsFiles tls{options.dir + "/ca.pem", options.dir + "/server.pem",
                             options.dir + "/server.key"};
    // If any of the three TLS files is missing, all of them are made again.
    if (!fs::exists(tls.ca_cert_file) || !fs::exists(tls.server_cert_file) ||
        !fs::exists(tls.server_key_file))
        tls = webservice::make_test_tls(options.dir);
    const std::string private_key_file = options.dir + "/service_rsa.pem";
    const std::string public_key_file = options.dir + "/service_rsa.pub";
    // If either key file is missing, a new pair is written and replaces both files.
    if (!fs::exists(private_key_file) || !fs::exists(public_key_file)) {
        const webservice::RsaKeyPair pair = webservice::make_rsa_key_pair();
        write_whole(private_key_file, pair.private_key_pem);
        write_whole(public_key_file, pair.public_key_base64 + "\n");
    }
    std::string public_key = read_whole(public_key_file);
    // Trailing line ends are removed, so the printed public_key line carries only the key.
    while (!public_key.empty() && (public_key.back() == '\n' || public_key.back() == '\r'))
        public_key.pop_back();

    webservice::StandInService service(tls, read_whole(private_key_file), options.port);
    for (const auto& [user, password] : options.accounts)
        service.add_account(user, password);
    for (const auto& [path, local] : options.files)
        service.add_file(path, read_whole(local));
    // Starts from the service's current reply and overrides only the fields given on the command
    // line.
    LatestVersionReply latest = service.latest_version();
    if (options.latest_version)
        latest.latest_version = *options.latest_version;
    if (options.download_url)
        latest.download_url = *options.download_url;
    if (options.open_url)
        latest.open_url = *options.open_url;
    if (options.changelog)
        latest.changelog = *options.changelog;
    if (options.mandatory_update)
        latest.mandatory_update = options.mandatory_update;
    service.set_latest_version(latest);
    if (options.bot_token)
        service.set_bot_token(*options.bot_token);

    // Serializes writes to the record file in case observer calls overlap.
    std::mutex record_mutex;
    std::ofstream record;
    if (!options.record.empty()) {
        record.open(options.record, std::ios::binary | std::ios::app);
        if (!record)
            throw std::runtime_error("cannot write " + options.record);
        service.set_request_observer([&](const RecordedRequest& request) {
            nlohmann::json line = {{"method", request.method},
                                   {"target", request.target},
                                   {"headers", request.headers},
                                   {"body", request.body}};
            std::lock_guard<std::mutex> lock(record_mutex);
            // With the replace handler, invalid UTF-8 in a body is replaced instead of throwing.
            // Each request becomes one JSON line, flushed so a reader sees it at once.
            record << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n'
                   << std::flush;
        });
    }

    // One "name value" pair per line, for the program that started this one to read.
    std::cout << "base_url " << service.base_url() << '\n'
              << "messenger_api_base " << service.messenger_api_base() << '\n'
              << "ca_file " << fs::absolute(tls.ca_cert_file).string() << '\n'
              << "public_key " << public_key << '\n'
              << std::flush;

    wait_for_stop_signal();
    // The service stops before the observer is cleared, so no request thread can still call into
    // record or record_mutex, which end with this function.
    service.stop();
    service.set_request_observer(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Blocked before any thread starts, so that only sigwait() receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Threads made later inherit this mask.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // Control mode is chosen only by exactly "--control PORT_FILE"; any other arguments go to
    // parse_options.
    if (argc == 3 && std::string(argv[1]) == "--control") {
        try {
            return run_control(argv[2]);
        } catch (const std::exception& e) {
            std::cerr << "velmora_webservice: " << e.what() << std::endl;
            return 1;
        }
    }
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::cerr << kUsage;
        // Exit code 2 means unusable arguments, and 1 means a failure while running.
        return 2;
    }
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::cerr << "velmora_webservice: " << e.what() << std::endl;
        return 1;
    }
}
