#pragma once
// The names the updater keeps in an installation for itself. They all start with
// ".update-", which no file of an update may: an archive cannot bring one over them.

#include <QString>

inline const QString kRecordName = QStringLiteral(".update-moves");
inline const QString kLockName = QStringLiteral(".update-lock");
// A file inside a staging or backup folder the updater made, saying which it is.
inline const QString kMadeMarkName = QStringLiteral(".update-made");
inline const QString kStagingPrefix = QStringLiteral(".update-staging-");
inline const QString kBackupPrefix = QStringLiteral(".update-backup-");

// True when the first part of `relativePath` is a name of the updater's own (any case:
// Windows takes ".UPDATE-MOVES" for ".update-moves").
bool isUpdaterOwnName(const QString& relativePath);

enum class MadeFolder {
    none,  // no mark: not the updater's, or not yet marked
    staging,
    backup,  // replaced files while the install runs or is undone
    completedBackup,  // replaced files of an install that completed
};
// Writes the mark into `folder`, replacing an earlier one, flushed before it returns.
bool markFolder(const QString& folder, MadeFolder kind, QString& error);
// What the mark in `folder` says; none when it is missing or unreadable.
MadeFolder folderMark(const QString& folder);
