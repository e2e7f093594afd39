// The 22 exported names: present in the shared library, and given their ordinals in
// alphabetical order by the module-definition file.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// Listed in ordinal order, which is also alphabetical; both tests compare against this list, so a
// new export goes in at its sorted place here.
const std::vector<std::string> kExports = {
    "QzCloseHandle",           "QzCreateToolhelp32Snapshot", "QzGetDeviceArchitecture",
    "QzGetModuleBase",         "QzGetPointerAddress",        "QzGetProcessID",
    "QzOpenProcess",           "QzReadDataPointer",          "QzReadProcessMemory",
    "QzServerCloseConnection", "QzServerConnect",            "QzServerConnectOrCreate",
    "QzServerCreate",          "QzServerGetPort",            "QzServerGetVersion",
    "QzServerTerminate",       "QzSetAdbDevice",             "QzSetAdbPath",
    "QzStartup",               "QzVirtualQueryEx",           "QzWriteDataPointer",
    "QzWriteProcessMemory",
};

TEST(Exports, DefinitionFileNumbersTheNamesInAlphabeticalOrder)
{
    std::ifstream def(MEMCLIENT_DEF_FILE);
    ASSERT_TRUE(def) << MEMCLIENT_DEF_FILE;
    // Matches a lone name followed by @ and a number; any other line of the file is skipped.
    const std::regex entry(R"(^\s*(\w+)\s+@(\d+)\s*$)");
    std::vector<std::string> names;
    std::string line;
    int expected_ordinal = 1;
    while (std::getline(def, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, entry))
            continue;
        names.push_back(m[1]);
        // Ordinals must run 1, 2, 3 in file order with no gaps.
        EXPECT_EQ(std::stoi(m[2]), expected_ordinal++) << line;
    }
    EXPECT_EQ(names, kExports);
    // Checks the file's own order independently of the list above.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(Exports, SharedLibraryExportsEveryNameUndecorated)
{
#ifdef _WIN32
    HMODULE library = ::LoadLibraryA(MEMCLIENT_SHARED_LIBRARY);
    ASSERT_NE(library, nullptr);
    for (std::size_t i = 0; i < kExports.size(); ++i) {
        SCOPED_TRACE(kExports[i]);
        const FARPROC by_name = ::GetProcAddress(library, kExports[i].c_str());
        EXPECT_NE(by_name, nullptr);
        // MAKEINTRESOURCEA(i + 1) looks the function up by ordinal; it must be the same address as
        // the i-th name.
        EXPECT_EQ(::GetProcAddress(library, MAKEINTRESOURCEA(i + 1)), by_name);
    }
    // A helper such as RecvLogged must stay internal.
    EXPECT_EQ(::GetProcAddress(library, "RecvLogged"), nullptr);
    ::FreeLibrary(library);
#else
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here.
    void* library = ::dlopen(MEMCLIENT_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (const auto& name : kExports)
        EXPECT_NE(::dlsym(library, name.c_str()), nullptr) << name;
    EXPECT_EQ(::dlsym(library, "RecvLogged"), nullptr) << "only the Qz functions are exported";
    EXPECT_EQ(::dlsym(library, "RunAdbCommand"), nullptr);
    ::dlclose(library);
#endif
}

}  // namespace
