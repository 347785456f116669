#pragma once

#include <QString>
#include <exception>

class Dialogs;

// The report of an error that no operation caught: it is appended with a time stamp
// to the error log in the program's folder and shown through Dialogs::unexpectedError.
// A SilentAbort is dropped without a trace, since whoever raised it has told the user.
class CrashReporter
{
public:
    explicit CrashReporter(Dialogs& dialogs);

    // Reports `error`; `context` says where it surfaced (may be empty). Returns false
    // when nothing was shown (a null pointer or a SilentAbort).
    bool report(std::exception_ptr error, const QString& context = {});

    // The error log: programFolder() + "/velmora-errors.log".
    static QString logFilePath();

private:
    Dialogs& m_dialogs;
};
