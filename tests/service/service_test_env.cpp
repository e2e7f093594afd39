/*
 * Provides the shared fixture for the service tests. Each test runs in a fresh temporary directory
 * whose settings/settings.ini points the client at the shared test authority with 3000 and 5000 ms
 * limits, against a new test service holding one account. client() creates the ServiceClient on
 * first use from the service's addresses and public key. account_token is cleared at both setup
 * and teardown so no test sees another test's login.
 */
#include "service_test_env.h"

#include <filesystem>

#include "device/ini.h"
#include "service/account_token.h"
#include "webservice/shared_test_keys.h"

namespace service_test {

const webservice::TlsFiles& tls()
{
    return webservice::shared_test_tls();
}

const webservice::RsaKeyPair& service_keys()
{
    return webservice::shared_service_keys();
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // The search resumes one byte after each match, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

void ServiceTest::SetUp()
{
    account_token.clear();
    work_dir_ = std::make_unique<test_support::TempDir>();
    // Saved before the change so TearDown can return the process to it.
    previous_dir_ = std::filesystem::current_path().string();
    std::filesystem::current_path(work_dir_->path());
    write_setting("network", "ca_file", tls().ca_cert_file);
    write_setting("network", "connect_timeout_ms", "3000");
    write_setting("network", "transfer_timeout_ms", "5000");
    service = std::make_unique<webservice::StandInService>(tls(), service_keys().private_key_pem);
    service->add_account("alice", "wonderland", "alice@mail.example");
}

void ServiceTest::TearDown()
{
    // The client goes first, then the service; the working directory leaves the temporary one
    // before that directory is deleted.
    client_.reset();
    service.reset();
    std::filesystem::current_path(previous_dir_);
    work_dir_.reset();
    account_token.clear();
}

void ServiceTest::write_setting(const std::string& section, const std::string& key,
                                const std::string& value)
{
    // The relative path resolves inside the temporary directory that SetUp made current.
    ASSERT_TRUE(ini_write("settings/settings.ini", section, key, value));
}

ServiceDeployment ServiceTest::deployment() const
{
    return {service->base_url(), service->messenger_api_base(), service_keys().public_key_base64};
}

ServiceClient& ServiceTest::client()
{
    // Built on first use, so a test can change settings or the service before the client exists.
    if (!client_)
        client_ = std::make_unique<ServiceClient>(deployment());
    return *client_;
}

void ServiceTest::log_in()
{
    // A successful login returns "OK" and sets the global account_token.
    ASSERT_EQ(client().login("alice", "wonderland"), "OK");
    ASSERT_FALSE(account_token.empty());
}

}  // namespace service_test
