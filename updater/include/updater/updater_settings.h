#pragma once
// What the updater reads from settings/settings.ini (it never writes the file), and the
// service address fixed when it was built.

#include <QString>

// [version] version: the installed version; empty when unset.
QString installedVersion();
// [settings] Executable: the main program's file name; empty when unset.
QString mainProgramName();

// Adds the CA certificates of [network] ca_file to the trust of every TLS connection the
// program makes. Certificates are always verified; without the setting only the system's
// authorities are trusted. Returns how many certificates were added.
int trustConfiguredAuthorities();

// The update check: the service's base URL followed by "korvath/get-last-version/".
extern const QString UPDATE_CHECK_URL;
