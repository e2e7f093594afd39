// Numbers the bot reads from the settings files and from the game's item texts: whatever
// the text, a number read is finite and within its range, reads the same when written out
// again, and a world-map fraction read from the settings always makes a pixel of the screen.

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>

#include <cmath>

#include "adb_texts.h"
#include "fuzz_support.h"
#include "setting_numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const int low = data.ConsumeIntegral<int>();
    const int high = data.ConsumeIntegral<int>();
    const std::string raw = data.ConsumeRemainingBytesAsString();
    const QString text = QString::fromUtf8(raw.data(), static_cast<int>(raw.size()));

    if (const std::optional<int> value = whole_number_in(text, low, high)) {
        FUZZ_CHECK(low <= *value && *value <= high);
        FUZZ_CHECK(whole_number(text) == value);
        FUZZ_CHECK(whole_number_in(QString::number(*value), low, high) == value);
    }

    if (const std::optional<float> fraction = fraction_in(text, 0.0f, 1.0f)) {
        FUZZ_CHECK(std::isfinite(*fraction) && *fraction >= 0.0f && *fraction <= 1.0f);
        FUZZ_CHECK(!text.contains(QStringLiteral("nan"), Qt::CaseInsensitive) &&
                   !text.contains(QStringLiteral("inf"), Qt::CaseInsensitive));
        // Tapped on any screen the size a device reports, it lands on the screen.
        for (const int side : {600, 1067, 65535}) {
            const std::optional<int> pixel = pixel_at(side, *fraction);
            FUZZ_CHECK(pixel && *pixel >= 0 && *pixel < side);
        }
    }

    // The count of a stack the game shows in the item's option text: what follows its last
    // ':', and only a count a stack can hold, so that adding two never overflows.
    const std::optional<int> count = stack_count(text, 99);
    const std::optional<int> tail = whole_number(text.mid(text.lastIndexOf(QLatin1Char(':')) + 1));
    FUZZ_CHECK(count == (tail && *tail >= 1 && *tail <= 99 ? tail : std::nullopt));
    return 0;
}
