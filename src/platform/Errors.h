#pragma once

// How errors travel in this program:
// - Platform classes (src/platform) return bool and keep an error text for the caller
//   (lastErrorText() or an error out-parameter); they do not show anything. The one
//   exception is the database file (FirebirdFile): it raises PlatformError, as the data
//   module above it does, because every failure of the database ends the store's
//   operation as a whole and its callers would only raise the same error again.
// - Core operations tell the user through the injected Dialogs or through their report
//   interface (status lines), and leave their state as it was on failure.
// - Exceptions are for what the program treats as unexpected only: PlatformError ends
//   the operation where it happens and reaches the crash report; SilentAbort ends it
//   after the user has already been told.

#include <QString>
#include <stdexcept>

// An error raised by the platform (database, file system, a setting that does not
// convert). Operations do not catch it: it ends the operation where it occurs and
// reaches the application's report of unexpected errors; the program runs on.
class PlatformError : public std::runtime_error
{
public:
    explicit PlatformError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// Ends the running operation without any further message, after whoever raised it
// has already told the user (for example in the log window).
class SilentAbort : public std::exception
{
public:
    const char* what() const noexcept override { return "operation aborted"; }
};
