// Nox's own INI files in the user's profile: multi.ini and an instance's conf.ini. Look-ups
// agree with single reads of the file; a fix writes only the instance's configuration
// file, inside Nox's folder, and leaves the four settings as wanted.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "device/ini.h"
#include "device/nox_player_console.h"
#include "fuzz_support.h"
#include "text_fields.h"

namespace {

fuzz::ScratchDir profile;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const bool home_set = ::setenv("HOME", profile.path().c_str(), 1) == 0;
    FUZZ_CHECK(home_set);
    FuzzedDataProvider data(bytes, size);
    const uint32_t pid = data.ConsumeIntegralInRange<uint32_t>(0, 5000);
    const std::string multi_text = data.ConsumeRandomLengthString(1 << 20);
    const std::string conf_text = data.ConsumeRemainingBytesAsString();

    profile.clear();
    const std::string nox = nox_folder(profile.path());
    std::filesystem::create_directories(nox);
    const std::string multi = nox + "multi.ini";
    fuzz::write_whole(multi, multi_text);

    NoxPlayerConsole console;
    const std::string section = console.instance_name_for_pid(pid);
    const uint32_t vmpid = console.vmpid_for_pid(pid);
    if (pid == 0 || section.empty()) {
        FUZZ_CHECK(section.empty() && vmpid == 0 && console.adb_port_for_pid(pid).empty());
        return 0;
    }
    // The first section whose pid matches, as single reads of the file tell.
    for (const std::string& name : ini_section_names(multi)) {
        if (parse_decimal_u32(ini_read(multi, name, "pid", "0")) == pid) {
            FUZZ_CHECK(name == section);
            break;
        }
    }
    FUZZ_CHECK(vmpid == parse_decimal_u32(ini_read(multi, section, "vmpid", "0")).value_or(0));

    const auto config = nox_instance_config_path(nox, section);
    if (!config)
        return 0;
    fuzz::write_whole(*config, conf_text);
    const std::string port = console.adb_port_for_pid(pid);
    FUZZ_CHECK(port.empty() || parse_port(port).has_value());

    const auto before = fuzz::listing(profile.path());
    console.fix_instance_config(section);
    FUZZ_CHECK(fuzz::listing(profile.path()) == before);
    FUZZ_CHECK(fuzz::read_whole(multi) == multi_text);
    FUZZ_CHECK(ini_read(*config, "setting", "graphic_engine_type", "1") != "2");
    FUZZ_CHECK(ini_read(*config, "setting", "fixsize", "true") != "false");
    FUZZ_CHECK(ini_read(*config, "setting", "exit_option", "1") == "1");
    FUZZ_CHECK(ini_read(*config, "setting", "language", "nox_en") == "nox_en");
    return 0;
}
