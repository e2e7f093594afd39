#pragma once
// Numbers in setting values and recorded paths: text from outside the program, read
// without ever throwing.

#include <QString>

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

// Settings that are not numbers count as 0.
inline int whole_number_or_zero(const QString& text) { return whole_number(text).value_or(0); }

inline float fraction_or_zero(const QString& text)
{
    bool ok = false;
    const float value = text.trimmed().toFloat(&ok);
    return ok ? value : 0.0f;
}
