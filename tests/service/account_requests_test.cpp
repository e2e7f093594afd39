/*
 * Drives the account calls of ServiceClient (login, registration and update check) against the
 * fixture's test service, which records every request and can answer one request to a target with
 * a scripted Reply. The tests check what goes over the wire, such as targets, form or JSON bodies
 * and the headers carrying the stored token, and what the client shows for every reply shape: the
 * service's own message, a fixed "Unknown Error" or "Json error" text, or the network error with a
 * reason in brackets. Lines the client writes to the error stream are caught by CapturedOutput and
 * counted.
 */
#include <nlohmann/json.hpp>

#include "service/account_token.h"
#include "service_test_env.h"
#include "test_support/loopback_listener.h"

namespace {

using service_test::CapturedOutput;
using webservice::Reply;

using Map = std::map<std::string, std::string>;
// The text shown when no usable answer arrives; a failed transfer adds " (reason)" after it.
constexpr const char* kNetError = "Json error (2)! Please check internet or contact admin";

class AccountRequests : public service_test::ServiceTest {};

// Login keeps the issued token in account_token, and check_update then sends it as "Token <value>"
// in the Authorization header, beside a JSON body.
TEST_F(AccountRequests, LoginStoresTheTokenThatTheUpdateCheckThenSends)
{
    {
        // The reply holds the token: nothing of it is written out.
        CapturedOutput output;
        ASSERT_EQ(client().login("alice", "wonderland"), "OK");
        EXPECT_EQ(output.others(), "");
        EXPECT_EQ(output.errors(), "");
    }
    ASSERT_EQ(service->issued_tokens().size(), 1u);
    EXPECT_EQ(account_token, service->issued_tokens()[0]);

    EXPECT_EQ(client().check_update("1.0.2.3"), (Map{{"success", "True"}}));

    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/api-token-auth/");
    // The login form holds username, password and app_name, in that order.
    EXPECT_EQ(requests[0].body, "username=alice&password=wonderland&app_name=Velmora");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/korvath/check-update/");
    EXPECT_EQ(requests[1].body, R"({"current_version":"1.0.2.3"})");
    std::vector<std::string> sent;
    // Only these three headers are compared, so any others the transfer adds do not matter, while
    // the vector comparison also fixes their order.
    for (const auto& [name, value] : requests[1].headers) {
        if (name == "Content-Type" || name == "Authorization" || name == "App-Name")
            sent.push_back(name + ": " + value);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"Content-Type: application/json",
                                              "Authorization: Token " + account_token,
                                              "App-Name: Velmora"}));
}

TEST_F(AccountRequests, FormValuesAreEncodedAndReachTheServiceUnchanged)
{
    // Both values hold form delimiters and a non-ASCII letter: each reserved byte is
    // percent-encoded, a space as %20 rather than +, and é as its two UTF-8 bytes %C3%A9; the
    // login still matches, so the service decodes them back to the same text.
    service->add_account("b&b=1", "p&=+% é");
    EXPECT_EQ(client().login("b&b=1", "p&=+% é"), "OK");
    EXPECT_EQ(client().register_account("new user", "x+y", "n@mail.example"), "Account created.");

    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body,
              "username=b%26b%3D1&password=p%26%3D%2B%25%20%C3%A9&app_name=Velmora");
    EXPECT_EQ(requests[1].target, "/api-register/");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/x-www-form-urlencoded");
    // The registration form orders its fields username, email, password, unlike the login form.
    EXPECT_EQ(requests[1].body, "username=new%20user&email=n%40mail.example&password=x%2By");
    EXPECT_TRUE(service->has_account("new user"));
}

TEST_F(AccountRequests, RefusedLoginShowsTheServiceMessageAndKeepsTheOldToken)
{
    log_in();
    const std::string token = account_token;
    // A refused login shows the service's text and leaves the token of the earlier login in place.
    EXPECT_EQ(client().login("alice", "wrong"), "Invalid username or password.");
    EXPECT_EQ(account_token, token);
}

// Well-formed JSON that lacks a member gives a fixed text and no error line, while an empty
// message is shown as the empty string; a body that is not JSON or has a member of the wrong type
// gives kNetError plus one "JSON error: " line. A message in a 500 answer is still shown, a
// redirect is not followed, and no case stores a token.
TEST_F(AccountRequests, LoginRepliesOfEveryShape)
{
    // A transfer that failed adds its reason to the network error.
    const std::string kTransferFailed = std::string(kNetError) + " (";
    const struct {
        const char* name;
        Reply reply;
        std::string expected;
        bool error_line;
    } cases[] = {
        {"empty message", Reply::json(200, R"({"success":false,"message":""})"), "", false},
        {"no message", Reply::json(200, R"({"success":false})"), "Unknown Error", false},
        {"no token", Reply::json(200, R"({"success":true})"), "Unknown Error", false},
        {"empty token", Reply::json(200, R"({"success":true,"token":""})"), "Unknown Error", false},
        {"no success", Reply::json(200, R"({"token":"t"})"), "Json error (1)", false},
        {"not an object", Reply::json(200, "true"), "Json error (1)", false},
        {"error status", Reply::json(500, R"({"success":false,"message":"Bảo trì"})"), "Bảo trì",
         false},
        {"not JSON", Reply::text(502, "<html>Bad gateway</html>", "text/html"), kNetError, true},
        {"empty body", Reply::json(200, ""), kNetError, true},
        {"success not boolean", Reply::json(200, R"({"success":"yes","token":"t"})"), kNetError,
         true},
        {"message not text", Reply::json(200, R"({"success":false,"message":5})"), kNetError, true},
        {"token not text", Reply::json(200, R"({"success":true,"token":7})"), kNetError, true},
        {"redirect", Reply::redirect("https://127.0.0.1:1/"), kNetError, true},
        {"dropped", Reply::dropped(), kTransferFailed, true},
        {"cut off", Reply::partial_then_drop(R"({"success":true,"token":"cut"})" "          ", 30),
         kTransferFailed, true},
    };
    for (const auto& c : cases) {
        // Scripted before each login, so every pass meets the reply of its own case.
        service->set_fault("/api-token-auth/", c.reply, 1);
        CapturedOutput output;
        const std::string shown = client().login("alice", "wonderland");
        // A failed transfer's reason varies, so only the prefix and the closing bracket are
        // checked.
        if (c.expected == kTransferFailed)
            EXPECT_TRUE(shown.rfind(kTransferFailed, 0) == 0 && shown.back() == ')') << shown;
        else
            EXPECT_EQ(shown, c.expected) << c.name;
        EXPECT_EQ(service_test::count_of(output.errors(), "JSON error: "), c.error_line ? 1u : 0u)
            << c.name;
        EXPECT_EQ(account_token, "") << c.name;
    }
}

TEST_F(AccountRequests, ALoginThatCannotReachTheServiceSaysWhy)
{
    test_support::TempDir other_dir;
    const webservice::TlsFiles other = webservice::make_test_tls(other_dir.path());
    // Opening a listener and then closing it yields a local port where nothing listens; its number
    // then replaces the port in the service URL, keeping the trailing slash.
    test_support::LoopbackListener closed(8);
    closed.close();
    std::string closed_url = service->base_url();
    closed_url.replace(closed_url.rfind(':') + 1, std::string::npos,
                       std::to_string(closed.port()) + "/");
    // Only the last case reaches this target, and with the 300 ms transfer time-out its stalled
    // reply ends as a time-out.
    service->set_fault("/api-token-auth/", Reply::stalled());
    write_setting("network", "transfer_timeout_ms", "300");
    const struct {
        const char* name;
        std::string ca_file;
        std::string base_url;
        std::string reason;
    } cases[] = {
        {"another authority's CA file", other.ca_cert_file, service->base_url(),
         "certificate not trusted"},
        {"nothing listens", service_test::tls().ca_cert_file, closed_url, "connection refused"},
        {"the service stays silent", service_test::tls().ca_cert_file, service->base_url(),
         "time-out"},
    };
    for (const auto& c : cases) {
        write_setting("network", "ca_file", c.ca_file);
        // Each case builds its own client from the deployment, pointed at the case's URL, after
        // the CA file setting for that case is written.
        ServiceDeployment where = deployment();
        where.base_url = c.base_url;
        ServiceClient client(where);
        CapturedOutput output;
        // The reason comes after the network error in brackets, for example "(connection
        // refused)".
        EXPECT_EQ(client.login("alice", "wonderland"), std::string(kNetError) + " (" + c.reason + ")")
            << c.name;
    }
}

TEST_F(AccountRequests, RegistrationShowsTheServiceMessageWhateverItsSuccess)
{
    EXPECT_EQ(client().register_account("bob", "pw", "bob@mail.example"), "Account created.");
    // A second registration of the same name shows the service's refusal text unchanged.
    EXPECT_EQ(client().register_account("bob", "pw", "bob@mail.example"), "Username already exists.");

    const struct {
        const char* name;
        Reply reply;
        std::string expected;
    } cases[] = {
        {"empty message", Reply::json(200, R"({"success":true,"message":""})"), "Unknown Error"},
        {"no message", Reply::json(200, R"({"success":true})"), "Json error (1)"},
        {"not JSON", Reply::text(200, "oops", "text/plain"), "Json error (2): "},
        {"message not text", Reply::json(200, R"({"message":["a"]})"), "Json error (2): "},
        {"dropped", Reply::dropped(), "Json error (2): "},
    };
    for (const auto& c : cases) {
        service->set_fault("/api-register/", c.reply, 1);
        CapturedOutput output;
        EXPECT_EQ(client().register_account("carol", "pw", "c@mail.example"), c.expected) << c.name;
        EXPECT_EQ(service_test::count_of(output.errors(), "Error JSON: "),
                  c.expected == "Json error (2): " ? 1u : 0u)
            << c.name;
    }
}

TEST_F(AccountRequests, UpdateCheckBeforeLoginSendsNothing)
{
    // With no stored token check_update returns an empty map and sends no request at all.
    EXPECT_TRUE(client().check_update("1.0.2.3").empty());
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(AccountRequests, UpdateCheckReportsANewerVersionWithItsUrl)
{
    log_in();
    webservice::LatestVersionReply latest = service->latest_version();
    latest.latest_version = "1.0.2.4";
    service->set_latest_version(latest);

    EXPECT_EQ(client().check_update("1.0.2.3"),
              (Map{{"success", "False"}, {"url", latest.download_url}}));
    EXPECT_EQ(client().check_update("1.0.10"), (Map{{"success", "True"}}));
}

TEST_F(AccountRequests, UpdateCheckRepliesOfEveryShape)
{
    log_in();
    const struct {
        const char* name;
        Reply reply;
        Map expected;
        bool error_line;
    } cases[] = {
        {"true ignores url", Reply::json(200, R"({"success":true,"url":"u"})"), {{"success", "True"}},
         false},
        {"false without url", Reply::json(200, R"({"success":false})"), {{"success", "False"}},
         false},
        {"url not text", Reply::json(200, R"({"success":false,"url":5})"), {{"success", "False"}},
         true},
        {"no success", Reply::json(200, R"({"url":"u"})"), {}, false},
        {"not an object", Reply::json(200, "[1,2]"), {}, false},
        {"success not boolean", Reply::json(200, R"({"success":1})"), {}, true},
        {"refused token", Reply::json(401, R"({"detail":"Invalid token."})"), {}, false},
        {"not JSON", Reply::text(200, "<html/>", "text/html"), {}, true},
        {"stalled then cut", Reply::partial_then_drop(R"({"success":false})", 10), {}, true},
    };
    for (const auto& c : cases) {
        service->set_fault("/korvath/check-update/", c.reply, 1);
        CapturedOutput output;
        EXPECT_EQ(client().check_update("1.0.2.3"), c.expected) << c.name;
        EXPECT_EQ(service_test::count_of(output.errors(), "Error JSON check token: "),
                  c.error_line ? 1u : 0u)
            << c.name;
    }
}

TEST_F(AccountRequests, TwoClientsLiveSideBySideAndOutliveEachOther)
{
    // Both clients come from one deployment; destroying the first leaves the second working, and
    // its update check succeeds with the token the first one's login stored.
    auto first = std::make_unique<ServiceClient>(deployment());
    auto second = std::make_unique<ServiceClient>(deployment());
    EXPECT_EQ(first->login("alice", "wonderland"), "OK");
    first.reset();
    EXPECT_EQ(second->check_update("1.0.2.3"), (Map{{"success", "True"}}));
    EXPECT_EQ(second->login("alice", "wonderland"), "OK");
}

TEST_F(AccountRequests, TheBuiltInDeploymentIsUsedByDefault)
{
    const ServiceDeployment built_in = built_in_deployment();
    // The base URL must end in a slash while the messenger base must not, and the built-in public
    // key must parse without throwing.
    EXPECT_EQ(built_in.base_url.rfind("https://", 0), 0u);
    EXPECT_EQ(built_in.base_url.back(), '/');
    EXPECT_EQ(built_in.messenger_api_base.rfind("https://", 0), 0u);
    EXPECT_NE(built_in.messenger_api_base.back(), '/');
    EXPECT_NO_THROW(ServiceClient::load_public_key(built_in.public_key));
}

}  // namespace
