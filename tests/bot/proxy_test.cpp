// The instance's proxy from the account's proxy_data, against a fake adb that keeps the
// instance's http_proxy value in a fixture file.

#include "bot_fixture.h"

using namespace bot_test;

namespace {

const std::string kAdb = std::string("adb -s ") + kSerial + " shell settings ";

class ProxyTest : public BotTest {
protected:
    void SetUp() override
    {
        BotTest::SetUp();
        // A read of http_proxy prints proxy.txt, so the bot sees whatever instance_proxy(value)
        // last stored there.
        fake->add_rule(kAdb + "get global http_proxy", {"stdout_file=proxy.txt"});
        // Clearing writes ":0" plus a newline into proxy.txt, the value
        // RemovingAndAnEmptySettingClearTheProxy reads back afterwards.
        fake->add_rule(kAdb + "put global http_proxy :0", {"set_file=proxy.txt::0\\n"});
        // The instance takes these proxies; any other stays unset.
        for (const char* taken : {"1.2.3.4:8080", "proxy-1.example:3128"})
            fake->add_rule(kAdb + "put global http_proxy " + taken,
                           {std::string("set_file=proxy.txt:") + taken + "\\n"});
    }
    // Seeds the instance's current proxy; the newline added here is the one the reader below
    // strips again.
    void instance_proxy(const std::string& value) { fake->add_file("proxy.txt", value + "\n"); }
    std::string instance_proxy() const
    {
        std::string text = test_support::read_file(fake->dir() + "/proxy.txt");
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    std::vector<std::string> changes() const
    {
        std::vector<std::string> out;
        for (const std::string& line : fake->call_lines()) {
            // Only put and delete calls count as changes, so the get the bot issues first is left
            // out; the +9 skips the nine characters of "settings ".
            if (line.find(" put ") != std::string::npos || line.find(" delete ") != std::string::npos)
                out.push_back(line.substr(line.find("settings ") + 9));
        }
        return out;
    }
};

}  // namespace

TEST_F(ProxyTest, EachInputGetsItsMessageAndMalformedOnesChangeNothing)
{
    connect();
    const QString kSet = QStringLiteral("Đã set xong proxy %1. Nếu chưa vào được game hãy thử khởi động lại giả lập.");
    const QString kFormat = QStringLiteral(
        "Sai định dạng proxy, set theo dạng IP:Port:Username:Password hoặc IP:Port");
    const QString kPort = QStringLiteral("Sai định dạng port");
    // Each case gives the instance's proxy before, the account's proxy_data, the message
    // set_emulator_proxy must return, the settings writes in order, and the proxy read back after.
    const struct {
        const char* before;
        const char* data;
        QString message;
        std::vector<std::string> changes;
        const char* after;
    } cases[] = {
        {"null", "1.2.3.4:8080", kSet.arg(QStringLiteral("1.2.3.4:8080")),
         {"put global http_proxy 1.2.3.4:8080", "put global global_http_proxy_host 1.2.3.4",
          "put global global_http_proxy_port 8080"},
         "1.2.3.4:8080"},
        {"1.2.3.4:8080", "1.2.3.4:8080",
         QStringLiteral("Proxy 1.2.3.4:8080 đã được set trong giả lập"), {}, "1.2.3.4:8080"},
        // Changed credentials on the same host and port are applied; the password keeps its colon.
        {"1.2.3.4:8080", "1.2.3.4:8080:bob:se:cret", kSet.arg(QStringLiteral("1.2.3.4:8080")),
         {"put global http_proxy 1.2.3.4:8080", "put global global_http_proxy_host 1.2.3.4",
          "put global global_http_proxy_port 8080", "put global global_http_proxy_username bob",
          "put global global_http_proxy_password se:cret"},
         "1.2.3.4:8080"},
        {"proxy-1.example:3128", "1.2.3.4", kFormat, {}, "proxy-1.example:3128"},
        {"proxy-1.example:3128", "1.2.3.4:80a", kPort, {}, "proxy-1.example:3128"},
        {"proxy-1.example:3128", "1.2.3.4:0", kPort, {}, "proxy-1.example:3128"},
        {"proxy-1.example:3128", "1.2.3.4:65536", kPort, {}, "proxy-1.example:3128"},
        {"proxy-1.example:3128", "1.2.3.4:-80", kPort, {}, "proxy-1.example:3128"},
        {"proxy-1.example:3128", ":8080", kFormat, {}, "proxy-1.example:3128"},
        {"proxy-1.example:3128", "1.2.3.4;reboot:80", kFormat, {}, "proxy-1.example:3128"},
        {"proxy-1.example:3128", "1.2_3.4:80", kFormat, {}, "proxy-1.example:3128"},
        {"proxy-1.example:3128", "1.2.3.4:8080:bob:p&ss", kFormat, {}, "proxy-1.example:3128"},
        {"proxy-1.example:3128", "1.2.3.4:8080:b b:pass", kFormat, {}, "proxy-1.example:3128"},
        // The rule the settings panel keeps too: a '~' a shell would expand, a lone user name.
        {"proxy-1.example:3128", "1.2.3.4:8080:bob:p~ss", kFormat, {}, "proxy-1.example:3128"},
        {"proxy-1.example:3128", "1.2.3.4:8080:bob", kFormat, {}, "proxy-1.example:3128"},
    };
    for (const auto& c : cases) {
        // Every case reseeds the file and clears calls and logs, so the expectations below belong
        // to that case alone.
        instance_proxy(c.before);
        write_account("proxy_data", c.data);
        fake->clear_calls();
        logs.clear();
        EXPECT_EQ(bot().set_emulator_proxy(true), c.message) << c.data;
        EXPECT_EQ(changes(), c.changes) << c.data;
        EXPECT_EQ(instance_proxy(), c.after) << c.data;
        // No log line may hold "cret", a piece of the password "se:cret", so the password stays
        // out of the log.
        for (const QString& line : logs)
            EXPECT_FALSE(line.contains(QStringLiteral("cret"))) << line.toStdString();
    }
}

TEST_F(ProxyTest, SuccessIsClaimedOnlyWhenTheInstanceReadsTheProxyBack)
{
    connect();
    instance_proxy("null");
    write_account("proxy_data", "9.9.9.9:8080");
    const QString message = bot().set_emulator_proxy(true);
    // The message must not be kSet's success text, yet still names the proxy it tried.
    EXPECT_FALSE(message.startsWith(QStringLiteral("Đã set xong"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("9.9.9.9:8080")));
    EXPECT_EQ(count_log(QStringLiteral("Set proxy thất bại: 9.9.9.9:8080")), 1);
}

TEST_F(ProxyTest, RemovingAndAnEmptySettingClearTheProxy)
{
    connect();
    instance_proxy("1.2.3.4:8080");
    EXPECT_EQ(bot().set_emulator_proxy(false),
              QStringLiteral("Đã xóa proxy (nếu có) trong giả lập. Cần khởi động lại giả lập để "
                             "áp dụng gỡ proxy cũ."));
    // Removal makes eight put or delete calls; only their number is checked here.
    EXPECT_EQ(changes().size(), 8u);
    // The current value is read and logged once before it is cleared.
    EXPECT_EQ(count_log(QStringLiteral("Current proxy: 1.2.3.4:8080")), 1);

    instance_proxy("1.2.3.4:8080");
    // An empty proxy_data with adding true takes the same removal path: eight changes and ":0"
    // left in the instance.
    write_account("proxy_data", "");
    fake->clear_calls();
    EXPECT_EQ(bot().set_emulator_proxy(true),
              QStringLiteral("Thông tin proxy trống, đã xóa proxy (nếu có) trong giả lập"));
    EXPECT_EQ(changes().size(), 8u);
    EXPECT_EQ(instance_proxy(), ":0");
}

TEST_F(ProxyTest, WithoutASerialNothingRuns)
{
    // Without connect() there is no serial, so neither direction nor optimize_emulator runs any
    // adb command.
    for (bool adding : {true, false})
        EXPECT_EQ(bot().set_emulator_proxy(adding),
                  QStringLiteral("Chưa kết nối tới giả lập và lấy thông tin game"));
    bot().optimize_emulator();
    EXPECT_TRUE(fake->calls().empty());
}
