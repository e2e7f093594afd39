#include "platform/user_environment.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct StoredValue {
    DWORD type = 0;
    std::wstring text;
};

std::optional<StoredValue> stored(const wchar_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Environment", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    wchar_t buffer[512] = {};
    DWORD size = sizeof buffer;
    StoredValue v;
    const LONG rc = RegQueryValueExW(key, name, nullptr, &v.type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return std::nullopt;
    // The stored size counts the terminating zero.
    if (size < sizeof(wchar_t) || buffer[size / sizeof(wchar_t) - 1] != L'\0')
        return std::nullopt;
    v.text.assign(buffer, size / sizeof(wchar_t) - 1);
    return v;
}

void remove_value(const wchar_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Environment", 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, name);
        RegCloseKey(key);
    }
}

}  // namespace

TEST(UserEnvironment, StoresAnExpandableStringUnderTheUsersEnvironment)
{
    const wchar_t* name = L"VELMORA_TEST_TRANSPORT_MAX_PORT";
    remove_value(name);
    // The change is broadcast too; a window that does not answer (another test's, say)
    // holds the call for up to 5 s, so no time is measured here.
    EXPECT_TRUE(platform::set_user_environment_variable("VELMORA_TEST_TRANSPORT_MAX_PORT", "7000"));
    auto value = stored(name);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(value->text, L"7000");

    // A second store replaces the value; an empty value is stored as an empty text.
    EXPECT_TRUE(platform::set_user_environment_variable("VELMORA_TEST_TRANSPORT_MAX_PORT", ""));
    value = stored(name);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text, L"");
    remove_value(name);
}

TEST(UserEnvironment, RefusesNamesThatCannotBeAVariable)
{
    EXPECT_FALSE(platform::set_user_environment_variable("", "1"));
    EXPECT_FALSE(platform::set_user_environment_variable("A=B", "1"));
    EXPECT_FALSE(stored(L"A=B"));
}
