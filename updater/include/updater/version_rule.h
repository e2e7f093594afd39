#pragma once
// Dotted version texts ("1.0.2.3") compared part by part as whole numbers of any length.

#include <QString>

// A version as the service must name it: parts of decimal digits joined by single dots.
bool isVersionText(const QString& text);

// True when version `x` is newer than version `y`. Parts are split on "." keeping empty
// ones; a part that is not a whole number counts as 0; when all compared parts are equal
// the version with more parts is the newer.
bool isNewerVersion(const QString& x, const QString& y);
