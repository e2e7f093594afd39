// LDPlayer's per-instance configuration file, read and rewritten on disk: a refused file is
// left as it was, a rewrite keeps every member, and nothing else appears in its folder.

#include "fuzz_support.h"
#include "ldplayer_config.h"

namespace {

fuzz::ScratchDir scratch;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const std::string name = "Wexa(1)";
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    scratch.clear();
    const std::string path = scratch.file("leidian1.config");
    fuzz::write_whole(path, text);

    auto config = read_instance_config(path, name);
    FUZZ_CHECK(fuzz::read_whole(path) == text);
    if (!config)
        return 0;
    FUZZ_CHECK(config->object.is_object());
    const int adb = adb_debug_flag(config->object);
    const int root = root_flag(config->object);
    FUZZ_CHECK((adb == 0 || adb == 1) && root >= -1 && root <= 1);

    nlohmann::json expected = config->object;
    expected["statusSettings.closeOption"] = 1;
    expected["basicSettings.adbDebug"] = 1;
    const bool written = write_adb_debug_enabled(*config);
    FUZZ_CHECK(fuzz::listing(scratch.path()) == std::set<std::string>{"leidian1.config"});
    const std::string after = fuzz::read_whole(path);
    if (!written) {
        FUZZ_CHECK(after == text);
        return 0;
    }
    FUZZ_CHECK(after.size() <= kMaxRewrittenConfigBytes);
    for (size_t i = 0; i < after.size(); ++i)
        FUZZ_CHECK(after[i] != '\n' || (i > 0 && after[i - 1] == '\r'));
    // The rewrite reads back as the same object with the two members set.
    const auto reread = read_instance_config(path, name);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(reread->object == expected);
    FUZZ_CHECK(adb_debug_flag(reread->object) == 1);
    return 0;
}
