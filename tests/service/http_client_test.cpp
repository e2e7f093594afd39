/*
 * Exercises HttpClient against a local HTTPS test service and against bare loopback listeners:
 * percent-encoding, the size limit in the write callback, the headers and bodies each request
 * sends, how failed, cut-off and oversized replies come back, the connect and transfer time
 * limits, certificate trust, and options read from the settings file. Each fixture test starts
 * from ServiceTest. It gives a service whose reply for each path is set with set_fault and whose
 * received requests are read back with requests(). CapturedOutput collects what the client prints,
 * split into errors() and others(), so tests can check exact error lines. Timing tests measure
 * real time with steady_clock against the shared hang guard.
 */
#include <chrono>
#include <limits>
#include <thread>

#include "service/http_client.h"
#include "service/service_settings.h"
#include "service_test_env.h"
#include "test_support/loopback_listener.h"
#include "test_support/timing.h"

namespace {

using service_test::CapturedOutput;
using test_support::ms_since;
using webservice::Reply;

// A port on 127.0.0.1 that takes connections and never says a word (or, once closed,
// refuses them).
std::string url_of(const test_support::LoopbackListener& listener)
{
    return "https://127.0.0.1:" + std::to_string(listener.port()) + "/";
}

class HttpClientTest : public service_test::ServiceTest {
protected:
    // The three braced values fill the CA file, connect limit and transfer limit in that order, so
    // every other field, such as reply_limit_bytes, keeps its default; only the shared test
    // authority is trusted.
    HttpOptions trusted(long connect_ms = 3000, long transfer_ms = 5000) const
    {
        return {service_test::tls().ca_cert_file, connect_ms, transfer_ms};
    }
    // base_url already ends in a slash, so url("echo/?x=1") reaches the service as the target
    // "/echo/?x=1".
    std::string url(const std::string& path) const { return service->base_url() + path; }
};

TEST(UrlEncode, KeepsUnreservedBytesAndEncodesEveryOtherByteInUpperCaseHex)
{
    // Each byte is judged alone, so a two-byte UTF-8 sequence becomes two escapes, and the NUL
    // case is built with std::string(1, '\0') because a literal would end at it.
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"Az09-._~", "Az09-._~"},
        {"a b&=?", "a%20b%26%3D%3F"},
        {"\xC3\xA9", "%C3%A9"},
        {std::string(1, '\0'), "%00"},
        {"+%/\n\x7F\xFF", "%2B%25%2F%0A%7F%FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpClient::url_encode(c.input), c.expected) << c.input;
}

TEST(WriteCallback, TakesEveryByteUpToTheLimitOrStopsTheTransferWithoutThrowing)
{
    // The body already holds 2 of its 6 allowed bytes, so the 4 bytes that follow exactly reach
    // the limit and are all taken.
    ReplyBody body{"ab", 6};
    char data[] = "cdef";
    EXPECT_EQ(write_callback(data, 1, 4, &body), 4u);
    EXPECT_EQ(body.bytes, "abcdef");
    EXPECT_FALSE(body.over_limit);
    // One byte beyond the limit ends the transfer.
    EXPECT_EQ(write_callback(data, 1, 1, &body), 0u);
    EXPECT_TRUE(body.over_limit);
    EXPECT_EQ(body.bytes, "abcdef");
    // More than a string can hold: libcurl gets a short count, never an exception.
    ReplyBody unlimited{"ab", std::numeric_limits<size_t>::max()};
    const size_t too_many = std::numeric_limits<size_t>::max() / 2;
    // Starting at 1 proves that the 0 checked below comes from the call.
    size_t taken = 1;
    EXPECT_NO_THROW(taken = write_callback(data, 1, too_many, &unlimited));
    EXPECT_EQ(taken, 0u);
    EXPECT_EQ(unlimited.bytes, "ab");
}

TEST_F(HttpClientTest, PostWithoutHeaderLinesGoesOutAsAFormWithNothingElseAdded)
{
    HttpClient http(trusted());
    service->set_fault("/echo/", Reply::json(200, R"({"seen":true})"));

    // With an empty header list the client adds no Content-Type of its own, so the form type comes
    // from libcurl's POST default; the query string stays in the target untouched.
    EXPECT_EQ(http.http_post(url("echo/?x=1"), "a=1&b=2", {}), R"({"seen":true})");

    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/echo/?x=1");
    EXPECT_EQ(requests[0].body, "a=1&b=2");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(requests[0].has_header("User-Agent"));
}

TEST_F(HttpClientTest, HeaderLinesAreSentInTheGivenOrderAndGetSendsNoBody)
{
    HttpClient http(trusted());
    service->set_fault("/echo/", Reply::json(200, "{}"));
    const std::vector<std::string> lines = {"Content-Type: application/json", "X-First: 1",
                                            "Authorization: Token abc"};

    http.http_post(url("echo/"), "{}", lines);
    http.http_get(url("echo/"), {"X-Only: yes"});

    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 2u);
    std::vector<std::string> sent;
    // libcurl adds headers of its own, such as Host and Content-Length, so only the three given
    // names are kept before the order is compared.
    for (const auto& [name, value] : requests[0].headers) {
        if (name == "Content-Type" || name == "X-First" || name == "Authorization")
            sent.push_back(name + ": " + value);
    }
    EXPECT_EQ(sent, lines);
    // The GET comes after a POST on the same client, so its method and empty body show that no
    // POST setting carries over.
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[1].header("X-Only"), "yes");
}

TEST_F(HttpClientTest, AnyStatusGivesItsBodyButARedirectIsNotFollowed)
{
    HttpClient http(trusted());
    service->set_fault("/error/", Reply::json(500, R"({"detail":"boom"})"));
    service->set_fault("/moved/", Reply::redirect(url("error/")));

    // post reports a 500 as completed, with its status and body, so callers tell HTTP errors apart
    // from transport failures.
    const HttpReply failed = http.post(url("error/"), "", {});
    EXPECT_TRUE(failed.completed);
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, R"({"detail":"boom"})");
    EXPECT_EQ(http.http_get(url("moved/"), {}), "<html><body>Moved</body></html>");
    // Two requests, one to error/ and one to moved/, show the Location header was not followed.
    EXPECT_EQ(service->requests().size(), 2u);
}

TEST_F(HttpClientTest, UnreachableHostGivesAnEmptyBodyAndTheErrorLines)
{
    test_support::LoopbackListener closed(8);
    closed.close();
    HttpClient http(trusted());

    CapturedOutput post_output;
    const HttpReply reply = http.post(url_of(closed), "a=1", {});
    EXPECT_FALSE(reply.completed);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(reply.error, "connection refused");
    // post prints the numeric result to others() and a "cURL Error: " line to errors(); rfind with
    // position 0 is a starts-with test.
    EXPECT_EQ(post_output.others(), "res: 7\n");
    EXPECT_EQ(post_output.errors().rfind("cURL Error: ", 0), 0u) << post_output.errors();

    CapturedOutput get_output;
    EXPECT_EQ(http.http_get(url_of(closed), {}), "");
    // http_get reports the same failure with one fixed line and nothing on errors().
    EXPECT_EQ(get_output.others(), "Res Error\n");
    EXPECT_EQ(get_output.errors(), "");
}

TEST_F(HttpClientTest, ABodyCutOffByTheServerIsNotHandedOut)
{
    HttpClient http(trusted());
    // The first bytes alone would read as a complete reply.
    const std::string whole = R"({"success":true,"token":"partial"})" + std::string(200, ' ');
    // Cutting at 34 bytes leaves exactly the JSON object, so only the 234-byte length the server
    // announced shows the body is incomplete.
    service->set_fault("/cut/", Reply::partial_then_drop(whole, 34));
    service->set_fault("/nothing/", Reply::dropped());

    CapturedOutput output;
    const HttpReply cut = http.post(url("cut/"), "", {});
    EXPECT_FALSE(cut.completed);
    EXPECT_EQ(cut.body, "");
    EXPECT_EQ(http.http_post(url("nothing/"), "", {}), "");
}

TEST_F(HttpClientTest, APostBodyIsSentWholeWithItsNulBytes)
{
    HttpClient http(trusted());
    service->set_fault("/echo/", Reply::json(200, "{}"));
    // The length-taking constructor keeps both NULs; a client that measured the body up to its
    // first NUL would send only "a=1".
    const std::string body("a=1\0b=2\0", 8);

    EXPECT_TRUE(http.post(url("echo/"), body, {"Content-Type: application/octet-stream"}).completed);

    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, body);
}

TEST_F(HttpClientTest, AReplyBodyBeyondTheLimitFailsTheRequestWithItsReason)
{
    HttpOptions small = trusted();
    small.reply_limit_bytes = 1000;
    HttpClient limited(small);
    const std::string at_limit(1000, 'x');
    Reply unannounced = Reply::text(200, at_limit + "y", "text/plain");
    unannounced.send_length = false;  // counted as it comes, not taken from the headers
    service->set_fault("/at/", Reply::text(200, at_limit, "text/plain"));
    service->set_fault("/over/", Reply::text(200, at_limit + "y", "text/plain"));
    service->set_fault("/unannounced/", unannounced);

    // Exactly 1000 bytes passes; 1001 fails, both when the length is announced up front and when
    // it is only counted as the bytes arrive.
    EXPECT_EQ(limited.get(url("at/"), {}).body, at_limit);
    for (const std::string path : {"over/", "unannounced/"}) {
        CapturedOutput output;
        const HttpReply reply = limited.post(url(path), "", {});
        EXPECT_FALSE(reply.completed) << path;
        EXPECT_EQ(reply.body, "") << path;
        EXPECT_EQ(reply.error, "reply larger than 1000 bytes") << path;
        EXPECT_EQ(output.errors(), "cURL Error: reply larger than 1000 bytes\n") << path;
    }

    // Without a limit of its own, a request takes 8 MiB and not a byte more.
    const size_t default_limit = 8u * 1024 * 1024;
    // 8 * 1024 * 1024 = 8388608 bytes; the request below asks for one more.
    EXPECT_EQ(HttpOptions{}.reply_limit_bytes, default_limit);
    service->set_fault("/large/", Reply::text(200, std::string(default_limit + 1, 'z'), "text/plain"));
    HttpClient http(trusted());
    CapturedOutput output;
    const HttpReply large = http.get(url("large/"), {});
    EXPECT_FALSE(large.completed);
    EXPECT_EQ(large.body.size(), 0u);
}

// Real time below: the limit under test is short, every other one lies beyond the hang
// guard, so only a limit left unapplied (or applied from the wrong value) reaches it.
constexpr long kBeyondTheHangGuardMs = 2 * test_support::kHangGuard.count();

TEST_F(HttpClientTest, StalledRepliesEndAtTheTransferLimit)
{
    // Transfer limit 300 ms; the connect limit is set beyond the hang guard so only the transfer
    // limit can end the request in time.
    HttpClient http(trusted(kBeyondTheHangGuardMs, 300));
    service->set_fault("/stall/", Reply::stalled());
    // The first 16 of the 20 bytes form a complete JSON object, after which the service stalls, so
    // a body read so far must still not be handed out.
    service->set_fault("/trickle/", Reply::partial_then_stall(R"({"success":true})" "    ", 16));

    for (const std::string path : {"stall/", "trickle/"}) {
        CapturedOutput output;
        const auto start = std::chrono::steady_clock::now();
        const HttpReply reply = http.post(url(path), "", {});
        const long long took = ms_since(start);
        EXPECT_FALSE(reply.completed) << path;
        EXPECT_EQ(reply.body, "") << path;
        // 250 rather than 300 allows for timer slack while still showing the limit was not
        // ignored.
        EXPECT_GE(took, 250) << path;
        EXPECT_LT(took, test_support::kHangGuard.count())
            << "hang: the transfer limit did not end " << path;
        EXPECT_EQ(output.others(), "res: 28\n") << path;
    }
}

TEST_F(HttpClientTest, APeerThatNeverCompletesTheHandshakeEndsAtTheConnectLimit)
{
    test_support::LoopbackListener silent(8);
    // The silent listener accepts TCP but never answers TLS, so only the 300 ms connect limit,
    // which here must also cover the handshake, can end the request.
    HttpClient http(trusted(300, kBeyondTheHangGuardMs));

    CapturedOutput output;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(http.http_get(url_of(silent), {}), "");
    const long long took = ms_since(start);
    EXPECT_GE(took, 250);
    EXPECT_LT(took, test_support::kHangGuard.count())
        << "hang: the connect limit did not end the handshake";
}

TEST_F(HttpClientTest, TheTestServiceIsTrustedOnlyThroughTheConfiguredAuthority)
{
    service->set_fault("/ok/", Reply::json(200, "{}"));
    test_support::TempDir other_dir;
    // A freshly made authority did not sign the service's certificate, so a client trusting it
    // alone must fail.
    const webservice::TlsFiles other = webservice::make_test_tls(other_dir.path());
    HttpClient other_authority(HttpOptions{other.ca_cert_file, 3000, 5000});
    HttpClient configured(trusted());

    // Starting at true means the check fails if the assignment never runs; the scope keeps the
    // expected error lines out of the output of later calls.
    bool other_authority_ok = true;
    {
        CapturedOutput output;
        other_authority_ok = other_authority.get(url("ok/"), {}).completed;
    }
    EXPECT_FALSE(other_authority_ok);
    EXPECT_TRUE(configured.get(url("ok/"), {}).completed);
    EXPECT_TRUE(configured.get("https://localhost:" + std::to_string(service->port()) + "/ok/", {})
                    .completed);
}

TEST_F(HttpClientTest, TheSystemStoreDoesNotTrustTheTestService)
{
    service->set_fault("/ok/", Reply::json(200, "{}"));
    // An empty CA file leaves the client on the system's default store.
    HttpClient system_store(HttpOptions{"", 3000, 5000});
    bool system_store_ok = true;
    {
        CapturedOutput output;
        system_store_ok = system_store.get(url("ok/"), {}).completed;
    }
    EXPECT_FALSE(system_store_ok);
}

TEST_F(HttpClientTest, DefaultClientTakesItsAuthorityAndLimitsFromTheSettingsFile)
{
    write_setting("network", "ca_file", service_test::tls().ca_cert_file);
    write_setting("network", "connect_timeout_ms", "1234");
    write_setting("network", "transfer_timeout_ms", "250");
    service->set_fault("/stall/", Reply::stalled());
    // The default constructor reads its options from settings/settings.ini in the working
    // directory that ServiceTest set up.
    HttpClient http;

    EXPECT_EQ(http.options().ca_file, service_test::tls().ca_cert_file);
    EXPECT_EQ(http.options().connect_timeout_ms, 1234);
    CapturedOutput output;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(http.http_post(url("stall/"), "", {}), "");
    // Ended by the file's limit, not the default's 30 s; the bound guards against a hang.
    EXPECT_LT(ms_since(start), HttpOptions{}.transfer_timeout_ms / 2);
}

TEST_F(HttpClientTest, UnusableTimeLimitsInTheSettingsKeepTheirDefaults)
{
    const HttpOptions defaults;
    const struct {
        std::string text;
        long expected;
    } cases[] = {
        {"250", 250},    {" 300 ", 300},          {"", defaults.transfer_timeout_ms},
        {"abc", defaults.transfer_timeout_ms},    {"-5", defaults.transfer_timeout_ms},
        {"0", defaults.transfer_timeout_ms},      {"12x", defaults.transfer_timeout_ms},
        {"99999999999999999999999", defaults.transfer_timeout_ms},
    };
    for (const auto& c : cases) {
        // Each case rewrites the same key, and http_options() reads the file again on every call.
        write_setting("network", "transfer_timeout_ms", c.text);
        EXPECT_EQ(service_settings::http_options().transfer_timeout_ms, c.expected) << c.text;
    }
}

TEST_F(HttpClientTest, TransfersOnSeveralThreadsAtOnceDoNotInterfere)
{
    service->set_fault("/ok/", Reply::json(200, R"({"n":1})"));
    HttpClient http(trusted());
    std::vector<std::thread> threads;
    std::vector<std::string> bodies(8);
    for (size_t i = 0; i < bodies.size(); ++i)
        threads.emplace_back([&, i] { bodies[i] = http.http_get(url("ok/"), {}); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& body : bodies)
        EXPECT_EQ(body, R"({"n":1})");
    // One request per thread shows that no transfer was lost or merged.
    EXPECT_EQ(service->requests().size(), bodies.size());
}

}  // namespace
