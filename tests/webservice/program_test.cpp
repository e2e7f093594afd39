// The stand-in as a program: what later runs of the real programs start and talk to.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "device/ini.h"
#include "service/account_token.h"
#include "service/service_client.h"
#include "test_support/fake_program.h"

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
    const int ok = ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(cert));
    X509_free(cert);
    return ok == 1 ? days : -1;
}

class StandInProgram {
public:
    explicit StandInProgram(std::vector<std::string> args)
    {
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe");
        args.insert(args.begin(), WEBSERVICE_PROGRAM);
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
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
        // Four lines "name value" tell where it listens and what to trust.
        char line[2048];
        for (int i = 0; i < 4 && std::fgets(line, sizeof line, output_); ++i) {
            std::string text(line);
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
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

TEST(StandInProgram, ServesTheClientRecordsRequestsAndKeepsItsKeys)
{
    test_support::TempDir dir;
    const std::string pki = dir.file("pki");
    const std::string record = dir.file("requests.jsonl");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());

    std::string public_key;
    {
        StandInProgram program({"--dir", pki, "--account", "alice:wonderland", "--latest-version",
                                "1.0.2.4", "--record", record});
        ASSERT_EQ(program.value("base_url").rfind("https://127.0.0.1:", 0), 0u);
        public_key = program.value("public_key");
        ASSERT_TRUE(ini_write("settings/settings.ini", "network", "ca_file", program.value("ca_file")));

        account_token.clear();
        ServiceClient client(ServiceDeployment{program.value("base_url"),
                                               program.value("messenger_api_base"), public_key});
        EXPECT_EQ(client.login("alice", "wonderland"), "OK");
        EXPECT_EQ(client.check_update("1.0.2.3").at("success"), "False");
        EXPECT_EQ(client.get_game_data().size(), 19u);
        EXPECT_EQ(program.terminate(), 0);
    }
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
    EXPECT_EQ(again.value("public_key"), public_key);
    EXPECT_EQ(again.terminate(), 0);
    std::filesystem::current_path(previous);
    account_token.clear();
}

}  // namespace
