#pragma once

#include <QString>

// Where the program keeps its files: the database, the update information file and the
// signing certificate live in the per-user data folder, since the program's own folder is
// not writable on Linux. Nothing here is hard-wired for tests, which point XDG_DATA_HOME
// and TEMP at folders of their own.
namespace Paths {

inline constexpr const char* organisationName = "Quenlit";
inline constexpr const char* applicationName = "velmora";

// Sets the organisation and application names that QSettings and QStandardPaths use.
void initApplicationIdentity();

// The per-user data folder, created when missing, open to the user alone. No trailing separator.
QString programFolder();

// The TEMP variable when it names an existing folder, else the system's temporary folder.
QString tempFolder();

// programFolder() + "/VELMORA.FDB"
QString databasePath();

// programFolder() + "/velmora.ini": the update information file.
QString updateInfoPath();

// Whether the database at `databasePath` can be written: its folder, made when missing, takes
// a new file and an existing database file opens for writing. Otherwise `error` names the
// folder (or the file), says what to do, and names the call that failed with the system's
// text as the detail.
bool checkDatabaseWritable(const QString& databasePath, QString& error);

} // namespace Paths
