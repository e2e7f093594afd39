// The instance's proxy from the account's settings, through real adb calls to the simulated
// instance's global settings: each step's message and what the instance then holds.

#include "e2e_fixture.h"

namespace bot_e2e {
namespace {

const char* const kFormat =
    "Sai định dạng proxy, set theo dạng IP:Port:Username:Password hoặc IP:Port";

TEST_F(EndToEndTest, ProxyIsSetKeptChangedRefusedAndRemovedWithItsMessages)
{
    gamesim::InstanceOptions o;
    o.number = 425;
    gamesim::Instance& instance = add_instance_in_world(o);
    Dunmarrow& bot = attached_bot(425);

    struct Step {
        const char* data;  // nullptr: remove
        const char* message;
        const char* proxy_after;
    } steps[] = {
        {"proxy-a.example:8080", "Đã set xong proxy proxy-a.example:8080. Nếu chưa vào được game "
                                 "hãy thử khởi động lại giả lập.", "proxy-a.example:8080"},
        {"proxy-a.example:8080", "Proxy proxy-a.example:8080 đã được set trong giả lập",
         "proxy-a.example:8080"},
        {"proxy-a.example:8080:bob:pa:ss", "Đã set xong proxy proxy-a.example:8080. Nếu chưa vào "
                                           "được game hãy thử khởi động lại giả lập.",
         "proxy-a.example:8080"},
        {"proxy-a.example:99999", "Sai định dạng port", "proxy-a.example:8080"},
        {"proxy;reboot:80", kFormat, "proxy-a.example:8080"},
        {"justahost", kFormat, "proxy-a.example:8080"},
        {nullptr, "Đã xóa proxy (nếu có) trong giả lập. Cần khởi động lại giả lập để áp dụng gỡ "
                  "proxy cũ.", ":0"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.data ? s.data : "remove");
        if (s.data)
            write_account(425, "proxy_data", s.data);
        EXPECT_EQ(bot.set_emulator_proxy(s.data != nullptr).toStdString(), s.message);
        EXPECT_EQ(instance.global_setting("http_proxy"), s.proxy_after);
        if (s.data && std::string(s.data).find("bob") != std::string::npos) {
            // Changed credentials are applied, the password with its colon.
            EXPECT_EQ(instance.global_setting("global_http_proxy_username"), "bob");
            EXPECT_EQ(instance.global_setting("global_http_proxy_password"), "pa:ss");
        }
    }
    EXPECT_EQ(instance.global_setting("global_http_proxy_username"), "null");

    // An emulator that does not take the proxy: no success is claimed.
    instance.set_settings_ignored(true);
    write_account(425, "proxy_data", "proxy-b.example:3128");
    EXPECT_EQ(bot.set_emulator_proxy(true).toStdString(),
              "Không set được proxy proxy-b.example:3128, giả lập không nhận proxy mới.");
}

}  // namespace
}  // namespace bot_e2e
