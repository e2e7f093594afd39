#pragma once
// Numbers in setting values, recorded paths and texts of the game: text from outside the
// program, read without ever throwing.

#include <QString>

#include <cmath>
#include <optional>

// A whole decimal number with nothing else but blanks around it.
inline std::optional<int> whole_number(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// A whole number within [low, high]; anything else is no number.
inline std::optional<int> whole_number_in(const QString& text, int low, int high)
{
    const std::optional<int> value = whole_number(text);
    if (!value || *value < low || *value > high)
        return std::nullopt;
    return value;
}

// A finite decimal number within [low, high]: "nan" and "inf" are no numbers, and a value
// beyond the range never reaches a conversion to an integer.
inline std::optional<float> fraction_in(const QString& text, float low, float high)
{
    bool ok = false;
    const float value = text.trimmed().toFloat(&ok);
    if (!ok || !std::isfinite(value) || value < low || value > high)
        return std::nullopt;
    return value;
}

// The count of a stack as the game writes it after the last ':' of the item's option
// ("Quantity: 20"), from 1 to `full`; nothing for any other text.
inline std::optional<int> stack_count(const QString& option, int full)
{
    return whole_number_in(option.mid(option.lastIndexOf(QLatin1Char(':')) + 1), 1, full);
}
