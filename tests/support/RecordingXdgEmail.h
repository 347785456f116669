#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A recording xdg-email placed first on PATH for the object's lifetime. Each call appends
// its arguments to calls.txt, one per line after a "--call" line, and exits with the code
// given to setExitCode (0 until then).
class RecordingXdgEmail
{
public:
    RecordingXdgEmail();  // on failure the running test fails and isValid() is false
    ~RecordingXdgEmail(); // PATH as it was before

    RecordingXdgEmail(const RecordingXdgEmail&) = delete;
    RecordingXdgEmail& operator=(const RecordingXdgEmail&) = delete;

    bool isValid() const { return m_valid; }
    QString folder() const { return m_bin.path(); } // the folder put first on PATH

    bool setExitCode(const QByteArray& code);

    // What calls.txt holds, and the same split into one argument list per call.
    QString callsText() const;
    QList<QStringList> calls() const;

private:
    QTemporaryDir m_bin;
    QByteArray m_path;
    bool m_valid = false;
};
