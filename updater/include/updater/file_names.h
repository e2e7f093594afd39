#pragma once
// Which names the downloaded archive may be saved under, and where such names come from.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The name used whenever the offered one is not acceptable.
inline const QString kDefaultArchiveName = QStringLiteral("GameUpdate.zip");

// A single name inside a folder: not empty, no "/", "\" or ":", not "." or "..", and no
// leading "-" (it would read as an option to the programs it is handed to).
bool isPlainFileName(const QString& name);

// `candidate` when it may name the archive in the installation folder, else
// kDefaultArchiveName. Accepted: letters, digits, ".", "_" and "-" only, not starting with
// "." or "-", ending in ".zip" or ".7z", not a Windows device name (CON, NUL, COM1, ...)
// whatever its extension, and none of `reservedNames` (any letter case).
QString archiveFileName(const QString& candidate, const QStringList& reservedNames = {});

// The part of a URL text after its last "/" (empty when it ends with "/").
QString lastPathPart(const QString& url);

// The file name a Content-Disposition value offers: filename* (RFC 5987) before filename,
// quotes removed, percent-decoded. Empty when there is none.
QString contentDispositionFileName(const QByteArray& value);
