/*
 * Puts a shell script named xdg-email in a temporary folder at the front of PATH, saving the old
 * PATH for the destructor. Each call appends "--call" and its arguments to calls.txt beside the
 * script, then exits with the contents of an exitcode file when one exists; calls() splits the log
 * back into one list per call.
 */
#include "support/RecordingXdgEmail.h"

#include "support/Files.h"

#include <QFile>

namespace {

const QByteArray script = R"sh(#!/bin/sh
here=$(dirname "$0")
echo "--call" >> "$here/calls.txt"
for a in "$@"; do printf '%s\n' "$a" >> "$here/calls.txt"; done
[ -f "$here/exitcode" ] && exit "$(cat "$here/exitcode")"
exit 0
)sh";

} // namespace

RecordingXdgEmail::RecordingXdgEmail() : m_path(qgetenv("PATH"))
{
    const QString path = m_bin.filePath(QStringLiteral("xdg-email"));
    m_valid = m_bin.isValid() && writeFile(path, script) &&
              QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // PATH is changed even when m_valid is false.
    qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
}

RecordingXdgEmail::~RecordingXdgEmail()
{
    qputenv("PATH", m_path);
}

bool RecordingXdgEmail::setExitCode(const QByteArray& code)
{
    return writeFile(m_bin.filePath(QStringLiteral("exitcode")), code);
}

QString RecordingXdgEmail::callsText() const
{
    return QString::fromUtf8(readFile(m_bin.filePath(QStringLiteral("calls.txt"))));
}

QList<QStringList> RecordingXdgEmail::calls() const
{
    QList<QStringList> calls;
    // Lines before the first "--call" are dropped, and empty lines are skipped, so an empty
    // argument is lost: "--call\na\n\n--call\n" gives [["a"], []].
    for (const QString& line : callsText().split(QLatin1Char('\n'))) {
        if (line == QLatin1String("--call"))
            calls.append(QStringList());
        else if (!calls.isEmpty() && !line.isEmpty())
            calls.last().append(line);
    }
    return calls;
}
