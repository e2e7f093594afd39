// The INI store on disk: a write reads back exactly, touches no other key, and a refused
// write leaves the file as it was; a whole-file snapshot answers as single reads do, also
// right after a write.

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "ini_text.h"
#include "platform/profile.h"

namespace {

fuzz::ScratchDir scratch;
namespace profile = platform::profile;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const std::string section = data.ConsumeRandomLengthString(16);
    const std::string key = data.ConsumeRandomLengthString(16);
    const std::string value = data.ConsumeRandomLengthString(32);
    const std::string other_section = data.ConsumeRandomLengthString(16);
    const std::string other_key = data.ConsumeRandomLengthString(16);
    const std::string text = data.ConsumeRemainingBytesAsString();

    scratch.clear();
    const std::string file = scratch.file("store.ini");
    fuzz::write_whole(file, text);

    const profile::Snapshot snapshot(file);
    FUZZ_CHECK(snapshot.section_names() == profile::section_names(file));
    FUZZ_CHECK(snapshot.read(other_section, other_key) ==
               profile::read(file, other_section, other_key));
    const auto other_before = profile::read(file, other_section, other_key);

    if (!profile::write(file, section, key, value)) {
        FUZZ_CHECK(fuzz::read_whole(file) == text);
        FUZZ_CHECK(!platform::ini_text::is_valid_entry(section, key, value));
        return 0;
    }
    FUZZ_CHECK(fuzz::listing(scratch.path()) == std::set<std::string>{"store.ini"});
    FUZZ_CHECK(profile::read(file, section, key) == value);
    // What readers get after a write, the writer's document changed in place, answers as
    // the written text taken apart afresh does.
    const profile::Snapshot written(file);
    FUZZ_CHECK(written.read(section, key) == value);
    FUZZ_CHECK(profile::section_names(file) == written.section_names());
    FUZZ_CHECK(profile::read(file, other_section, other_key) ==
               written.read(other_section, other_key));
    const bool same_entry = platform::ini_text::equal_ignoring_case(section, other_section) &&
                            platform::ini_text::equal_ignoring_case(key, other_key);
    if (!same_entry)
        FUZZ_CHECK(profile::read(file, other_section, other_key) == other_before);
    return 0;
}
