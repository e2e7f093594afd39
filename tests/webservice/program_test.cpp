// The stand-in as a program: what later runs of the real programs start and talk to.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "device/ini.h"
#include "service/account_token.h"
#include "service/service_client.h"
#include "control/control_wire.h"
#include "test_support/fake_program.h"
#include "test_support/timing.h"

extern char** environ;

namespace {

// Days from now until the certificate in `pem_file` expires; -1 when it cannot be read.
int days_left(const std::string& pem_file)
{
    FILE* file = std::fopen(pem_file.c_str(), "r");
    if (!file)
        return -1;
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    if (!cert)
        return -1;
    int days = 0;
    int seconds = 0;
    // With nullptr as the start time, ASN1_TIME_diff measures from now and fills whole days plus
    // leftover seconds, returning 1 on success; a certificate good for ten years gives about 3650
    // days.
    const int ok = ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(cert));
    X509_free(cert);
    return ok == 1 ? days : -1;
}

class StandInProgram {
public:
    // It prints `header_lines` lines "name value" once it serves.
    explicit StandInProgram(std::vector<std::string> args, int header_lines = 4)
    {
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe");
        // WEBSERVICE_PROGRAM becomes argv[0] and is also the path handed to posix_spawn, which
        // does not search PATH.
        args.insert(args.begin(), WEBSERVICE_PROGRAM);
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, stdout becomes the pipe's write end and the read end is closed.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (error != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start the stand-in");
        }
        output_ = ::fdopen(out[0], "r");
        char line[2048];
        // fgets blocks until the program prints, so the constructor returns only after the header
        // lines arrive or the output ends. An early end leaves fewer values, and value() then
        // returns empty strings for the missing names.
        for (int i = 0; i < header_lines && std::fgets(line, sizeof line, output_); ++i) {
            std::string text(line);
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            // The name is the text before the first space and the value is everything after it.
            // For a line without a space, find gives npos and npos + 1 wraps to 0, so both name
            // and value are the whole line.
            const size_t blank = text.find(' ');
            values_[text.substr(0, blank)] = text.substr(blank + 1);
        }
    }
    ~StandInProgram()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_)
            std::fclose(output_);
    }
    std::string value(const std::string& name) const
    {
        const auto it = values_.find(name);
        return it == values_.end() ? std::string() : it->second;
    }
    // Asks it to end; its exit status.
    int terminate()
    {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    std::map<std::string, std::string> values_;
};

// Starts the program with an account, a latest version and a record file, and has the real
// ServiceClient log in, check for an update and fetch game data. It then checks the request
// record, how long the certificates last, and that a restart keeps the same public key.
TEST(StandInProgram, ServesTheClientRecordsRequestsAndKeepsItsKeys)
{
    test_support::TempDir dir;
    const std::string pki = dir.file("pki");
    const std::string record = dir.file("requests.jsonl");
    const auto previous = std::filesystem::current_path();
    // Changing the working directory to the temp dir makes the relative settings/settings.ini path
    // written below land there.
    std::filesystem::current_path(dir.path());

    std::string public_key;
    {
        StandInProgram program({"--dir", pki, "--account", "alice:wonderland", "--latest-version",
                                "1.0.2.4", "--record", record});
        ASSERT_EQ(program.value("base_url").rfind("https://127.0.0.1:", 0), 0u);
        public_key = program.value("public_key");
        ASSERT_TRUE(ini_write("settings/settings.ini", "network", "ca_file", program.value("ca_file")));

        // The global account_token is cleared here and again at the end, so login state stays
        // inside this test.
        account_token.clear();
        ServiceClient client(ServiceDeployment{program.value("base_url"),
                                               program.value("messenger_api_base"), public_key});
        EXPECT_EQ(client.login("alice", "wonderland"), "OK");
        EXPECT_EQ(client.check_update("1.0.2.3").at("success"), "False");
        EXPECT_EQ(client.get_game_data().size(), 19u);
        EXPECT_EQ(program.terminate(), 0);
    }
    // The program's scope has closed, so it has exited and the record is complete. Each line is
    // one JSON object whose "target" is the request path, in the order the requests were sent.
    std::istringstream lines(test_support::read_file(record));
    std::vector<std::string> targets;
    for (std::string line; std::getline(lines, line);)
        targets.push_back(nlohmann::json::parse(line).at("target").get<std::string>());
    EXPECT_EQ(targets, (std::vector<std::string>{"/api-token-auth/", "/korvath/check-update/",
                                                 "/korvath/get-game-data/"}));

    // The kept certificates serve later runs for years, not weeks.
    for (const char* name : {"/ca.pem", "/server.pem"})
        EXPECT_GT(days_left(pki + name), 5 * 365) << name;

    // A second start keeps the certificates and the key pair of the first.
    StandInProgram again({"--dir", pki});
    // The second run reuses the same --dir, so a matching public key shows that the stored key
    // pair was loaded rather than made anew.
    EXPECT_EQ(again.value("public_key"), public_key);
    EXPECT_EQ(again.terminate(), 0);
    std::filesystem::current_path(previous);
    account_token.clear();
}


// A client of the stand-in's control channel, as the Windows tests hold one.
class ControlSession {
public:
    // A failed connect throws, so a constructed session is always connected.
    explicit ControlSession(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        if (!connect_loopback(fd_, port))
            throw std::runtime_error("cannot reach the control port");
    }
    ~ControlSession() { ::close(fd_); }
    ControlSession(const ControlSession&) = delete;
    ControlSession& operator=(const ControlSession&) = delete;

    // The whole answer: {"result": ...} or {"error": "..."}; null when the server hung up.
    nlohmann::json call(const nlohmann::json& request) { return send_frame(webservice::control::encode_frame(request)); }

    nlohmann::json send_frame(const std::string& frame)
    {
        // MSG_NOSIGNAL makes a send to a closed peer fail instead of raising SIGPIPE and killing
        // the test; a short send also counts as failure.
        if (::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
            return nullptr;
        unsigned char header[4];
        if (!receive(reinterpret_cast<char*>(header), sizeof header))
            return nullptr;
        // The 4-byte header gives the body length, and the body is then read in full.
        std::string body(webservice::control::frame_length(header), '\0');
        if (!receive(body.data(), body.size()))
            return nullptr;
        return webservice::control::decode_body(body);
    }

    // Static, so that accepts_connections can probe a port without building a session.
    static bool connect_loopback(int fd, std::uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

private:
    // Loops until exactly size bytes have arrived; returns false on end of file or error.
    bool receive(char* data, size_t size)
    {
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::recv(fd_, data + done, size - done, 0);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    int fd_;
};

// Uses a fresh socket for each probe and closes it at once; the result is true while something
// listens on the port.
bool accepts_connections(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool connected = ControlSession::connect_loopback(fd, port);
    ::close(fd);
    return connected;
}

TEST(StandInProgram, ControlSessionsEachRunAStandInThatEndsWithTheSession)
{
    test_support::TempDir dir;
    // In --control mode only the control_port header line is read.
    StandInProgram program({"--control", dir.file("port")}, 1);
    const std::string port_text = program.value("control_port");
    ASSERT_FALSE(port_text.empty());
    EXPECT_EQ(test_support::read_file(dir.file("port")), port_text + "\n");
    const auto control_port = static_cast<std::uint16_t>(std::stoi(port_text));

    std::uint16_t service_port = 0;
    {
        ControlSession session(control_port);
        const nlohmann::json tls = session.call({{"call", "make_test_tls"}}).at("result");
        const nlohmann::json keys =
            session.call({{"call", "make_rsa_key_pair"}, {"bits", 1024}}).at("result");
        // Port 0 lets the service take whatever port it gets; the port chosen comes back as the
        // result below.
        nlohmann::json start = {{"call", "start"}, {"port", 0}, {"private_key_pem", keys.at("private_key_pem")}};
        // The TLS parts are copied under the same field names, ca, cert and key, that the server's
        // start reads.
        for (const char* part : {"ca", "cert", "key"})
            start[part] = tls.at(part);
        service_port = session.call(start).at("result").get<std::uint16_t>();
        EXPECT_TRUE(accepts_connections(service_port));

        session.call({{"call", "add_account"}, {"username", "alice"}, {"password", "w"}, {"email", ""}});
        EXPECT_EQ(session.call({{"call", "has_account"}, {"username", "alice"}}),
                  (nlohmann::json{{"result", true}}));
        // Bytes that are not UTF-8 pass unchanged.
        const std::string bytes("\xFF\x00\xC3", 3);
        EXPECT_EQ(session.call({{"call", "base64_decode"}, {"text", "/wDD"}}).at("result"), bytes);
        // The same start again on this session is refused while its first service lives.
        EXPECT_EQ(session.call(start).at("error"), "this session has a service already");
        EXPECT_TRUE(session.call({{"call", "no_such_call"}}).contains("error"));

        // A second session has its own state, so the service started by the first is invisible to
        // it.
        ControlSession other(control_port);
        EXPECT_EQ(other.call({{"call", "has_account"}, {"username", "alice"}}).at("error"),
                  "no service started for 'has_account'");
        // A frame longer than allowed ends that session and no other.
        EXPECT_TRUE(other.send_frame(std::string("\xFF\xFF\xFF\xFF", 4)).is_null());
        EXPECT_EQ(session.call({{"call", "has_account"}, {"username", "bob"}}),
                  (nlohmann::json{{"result", false}}));
    }
    // The session gone, its service goes too.
    EXPECT_TRUE(test_support::wait_until([&] { return !accepts_connections(service_port); }))
        << "hang: the service outlived its session";
    EXPECT_EQ(program.terminate(), 0);
}

}  // namespace
