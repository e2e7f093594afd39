/*
 * Checks ServiceClient::send_telegram_message against the test service. Each send is a GET to
 * /bot<token>/sendMessage, with chat_id and text percent-encoded into the query. The result is a
 * MessengerResult that converts to bool and carries a reason when the send fails. The fixture
 * stores one token both in the settings file and in the service, so requests carrying any other
 * token are refused. The service's messages() lists only the sends it accepted.
 */
#include "service/build_config.h"
#include "service_test_env.h"

namespace {

using service_test::CapturedOutput;
using webservice::Reply;

// Written to both the settings and the service in SetUp; the failure test checks it never appears
// in printed output.
constexpr const char* kToken = "1234567890:AbCdEfGhIjKlMnOpQrStUvWxYz012345678";

class Messenger : public service_test::ServiceTest {
protected:
    void SetUp() override
    {
        // The base SetUp creates the working directory and the service, so the token can only be
        // written and registered after it.
        ServiceTest::SetUp();
        write_setting("Notification", "telegram_bot_token", kToken);
        service->set_bot_token(kToken);
    }
    std::string last_target() const
    {
        const auto requests = service->requests();
        // An empty target when nothing arrived makes the comparison fail instead of reading past
        // an empty list.
        return requests.empty() ? std::string() : requests.back().target;
    }
    std::string prefix() const { return std::string("/bot") + kToken + "/sendMessage?"; }
};

TEST_F(Messenger, SendsTheTextPercentEncodedWithAGet)
{
    const struct {
        std::string chat_id;
        std::string text;
        std::string query;
    } cases[] = {
        {"123456789", "Test Message", "chat_id=123456789&text=Test%20Message"},
        {"-1001234567890", "Nhân vật bị giết\nlần 2",
         "chat_id=-1001234567890&text=Nh%C3%A2n%20v%E1%BA%ADt%20b%E1%BB%8B%20gi%E1%BA%BFt%0Al%E1%BA%A7n%202"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(client().send_telegram_message(c.chat_id, c.text)) << c.text;
        EXPECT_EQ(last_target(), prefix() + c.query);
        EXPECT_EQ(service->requests().back().method, "GET");
        EXPECT_EQ(service->messages().back().chat_id, c.chat_id);
        EXPECT_EQ(service->messages().back().text, c.text);
    }
}

TEST_F(Messenger, ARefusedOrFailedRequestIsReportedAsAFailure)
{
    CapturedOutput output;
    // The messenger refuses an empty text; the request still goes out. Each failure says why.
    const MessengerResult empty = client().send_telegram_message("123", "");
    EXPECT_FALSE(empty);
    // Reasons take the form "HTTP <status>: <description>"; 401 and 404 also say the token was
    // refused.
    EXPECT_EQ(empty.reason, "HTTP 400: Bad Request: message text is empty");
    EXPECT_EQ(last_target(), prefix() + "chat_id=123&text=");

    service->set_bot_token("999:other");
    EXPECT_EQ(client().send_telegram_message("123", "hello").reason,
              "HTTP 401: Unauthorized (the bot token was refused)");
    service->set_bot_token(kToken);
    // The trailing 1 makes the fault answer one request only, as the successful send right after
    // the dropped one shows.
    service->set_fault("*", Reply::json(404, R"({"ok":false,"description":"Not Found"})"), 1);
    EXPECT_EQ(client().send_telegram_message("123", "hello").reason,
              "HTTP 404: Not Found (the bot token was refused)");

    service->set_fault("*", Reply::dropped(), 1);
    const MessengerResult dropped = client().send_telegram_message("123", "hello");
    EXPECT_FALSE(dropped);
    EXPECT_FALSE(dropped.reason.empty());
    const MessengerResult sent = client().send_telegram_message("123", "hello");
    EXPECT_TRUE(sent);
    EXPECT_EQ(sent.reason, "");
    // Only the last send was accepted; the empty-text request reached the service but was refused.
    EXPECT_EQ(service->messages().size(), 1u);
    // The URL carries the token and is never written out.
    EXPECT_EQ(output.others().find(kToken), std::string::npos);
    EXPECT_EQ(output.errors().find(kToken), std::string::npos);
}

TEST_F(Messenger, AChatIdCannotAddFieldsToTheQuery)
{
    CapturedOutput output;
    EXPECT_FALSE(client().send_telegram_message("1&text=forged", "real"));
    // '&' and '=' are escaped, so the forged field stays inside chat_id; the service accepts no
    // message for that chat id and the send reports failure.
    EXPECT_EQ(last_target(), prefix() + "chat_id=1%26text%3Dforged&text=real");
    EXPECT_TRUE(service->messages().empty());
}

TEST_F(Messenger, TheTokenIsReadOnEverySendAndIsOnePathSegment)
{
    // The first send creates the client; the later sends reuse it, so each new token must be read
    // from the settings on that send.
    EXPECT_TRUE(client().send_telegram_message("7", "a"));
    const struct {
        std::string token;
        std::string path;
    } cases[] = {
        {"42:fromSettings_-x", "/bot42:fromSettings_-x/sendMessage"},
        {"42:a/../b?c#d e", "/bot42:a%2F..%2Fb%3Fc%23d%20e/sendMessage"},
    };
    for (const auto& c : cases) {
        write_setting("Notification", "telegram_bot_token", c.token);
        service->set_bot_token(c.token);
        EXPECT_TRUE(client().send_telegram_message("7", "a")) << c.token;
        EXPECT_EQ(last_target(), c.path + "?chat_id=7&text=a");
    }
}

TEST_F(Messenger, WithoutATokenSettingTheBuiltInDefaultIsUsed)
{
    // The settings file is replaced with only the CA file, so no token setting exists and both
    // time limits fall back to their defaults.
    test_support::write_file("settings/settings.ini",
                             "[network]\nca_file=" + service_test::tls().ca_cert_file + "\n");
    service->set_bot_token(service_build::kDefaultTelegramBotToken);
    EXPECT_TRUE(client().send_telegram_message("7", "Test Message"));
    EXPECT_EQ(last_target(), std::string("/bot") + service_build::kDefaultTelegramBotToken +
                                 "/sendMessage?chat_id=7&text=Test%20Message");
}

}  // namespace
