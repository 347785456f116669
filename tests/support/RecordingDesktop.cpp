/*
 * Sets up a private desktop for the xdg tools. It writes a shell recorder program into a temporary
 * folder and registers it, through a .desktop file and mimeapps.list, as the default handler for
 * mailto: links and ZIP files. It also clears the variables by which the tools would recognise a
 * real desktop, each through setVariable, which keeps the first value in m_saved for the
 * destructor to put back. Each recorder run makes its own folder under runs/ and writes pid last;
 * runs() reads only folders that have it, and waitForRuns polls runs().
 */
#include "support/RecordingDesktop.h"

#include "support/Files.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QtTest>

#include <csignal>

namespace {

// The descriptors are listed from a command substitution, so the list file itself is not
// among them; the shell's own script descriptor and the substitution's pipe are.
const QByteArray handlerScript = R"sh(#!/bin/sh
run=$(mktemp -d "$(dirname "$0")/runs/run.XXXXXX") || exit 1
descriptors=$(for fd in /proc/$$/fd/*; do printf '%s %s\n' "${fd##*/}" "$(readlink "$fd")"; done)
printf '%s\n' "$descriptors" > "$run/descriptors"
for argument in "$@"; do printf '%s\n' "$argument"; done > "$run/arguments"
echo $$ > "$run/pid.tmp" && mv "$run/pid.tmp" "$run/pid"
exec sleep 300
)sh";

// Variables by which xdg-utils recognise a desktop environment or a preferred program.
const char* const desktopVariables[] = {
    "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "DESKTOP_SESSION", "MAILER",
    "BROWSER",          "XDG_SESSION_DESKTOP", "WAYLAND_DISPLAY"};

} // namespace

// section(' ', 1) takes everything from the second field to the end, so a target with spaces stays
// whole: "5 /tmp/My File.zip" gives "/tmp/My File.zip"; a line with no space gives an empty
// string.
QStringList RecordingDesktop::Run::targets() const
{
    QStringList targets;
    for (const QString& line : descriptors)
        targets << line.section(QLatin1Char(' '), 1);
    return targets;
}

// A failing QVERIFY returns from the constructor at once, so m_valid stays false. The handler
// lives in m_dir, so the script's "$(dirname "$0")/runs" is the folder made below.
RecordingDesktop::RecordingDesktop()
{
    const QString handler = handlerPath();
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Both are used as path prefixes below; an empty one would put the files under the filesystem
    // root.
    QVERIFY2(!dataHome.isEmpty() && !configHome.isEmpty(), "XDG_DATA_HOME and XDG_CONFIG_HOME must be set");
    QVERIFY(m_dir.isValid());
    // Must exist before any run, since the script's mktemp -d inside it fails and the run exits
    // without recording.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("runs")));
    QVERIFY(writeFile(handler, handlerScript));
    // The tools start the script directly, so it needs the execute bit.
    QVERIFY(QFile::setPermissions(handler, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // %u hands the link or file to the script as one argument. MimeType lists the two types that
    // mimeapps.list makes it the default for.
    const QByteArray desktopFile =
        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + QFile::encodeName(handler) +
        " %u\nMimeType=x-scheme-handler/mailto;application/zip;\n";
    QVERIFY(writeFile(dataHome + QStringLiteral("/applications/velmora-test-recorder.desktop"), desktopFile));
    QVERIFY(writeFile(configHome + QStringLiteral("/mimeapps.list"),
                      "[Default Applications]\nx-scheme-handler/mailto=velmora-test-recorder.desktop\n"
                      "application/zip=velmora-test-recorder.desktop\n"));

    // An unrecognised XDG_CURRENT_DESKTOP, with the variables below unset (a null QByteArray means
    // unset in setVariable), leaves the tools on their generic road.
    setVariable("XDG_CURRENT_DESKTOP", "X-Generic");
    for (const char* name : desktopVariables)
        setVariable(name, QByteArray());
    // The generic road opens nothing without a display; nothing connects to it.
    setVariable("DISPLAY", ":velmora-test");
    // Reached only after every step above passed.
    m_valid = true;
}

// The script ends with exec sleep, so each recorded pid is that sleep process. Only positive pids
// are signalled: a pid file that does not parse gives 0, and kill(0, ...) would signal the whole
// process group, the test included.
RecordingDesktop::~RecordingDesktop()
{
    for (const Run& run : runs()) {
        if (run.pid > 0)
            ::kill(pid_t(run.pid), SIGTERM);
    }
    // Each variable goes back to its value before the first change; a null saved value means it
    // was unset and is unset again.
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (it.value().isNull())
            qunsetenv(it.key().constData());
        else
            qputenv(it.key().constData(), it.value());
    }
}

QString RecordingDesktop::handlerPath() const
{
    return m_dir.filePath(QStringLiteral("recorder"));
}

// Only the first change of a name is saved, so several changes still restore the value from before
// the object. An unset variable is saved as a null QByteArray.
void RecordingDesktop::setVariable(const char* name, const QByteArray& value)
{
    if (!m_saved.contains(name))
        m_saved.insert(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

// The script writes pid through a temporary file and mv, so a pid file is never seen half written.
// A folder without one is a run still recording, and it is skipped.
QList<RecordingDesktop::Run> RecordingDesktop::runs() const
{
    QList<Run> runs;
    QDir folder(m_dir.filePath(QStringLiteral("runs")));
    // A run counts once it has written its process number, its last record.
    QList<QPair<qint64, Run>> found;
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString pidFile = entry.filePath() + QStringLiteral("/pid");
        if (!QFileInfo::exists(pidFile))
            continue;
        Run run;
        run.pid = readFile(pidFile).trimmed().toLongLong();
        run.arguments = QString::fromUtf8(readFile(entry.filePath() + QStringLiteral("/arguments")))
                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        run.descriptors = QString::fromUtf8(readFile(entry.filePath() + QStringLiteral("/descriptors")))
                              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        found.append({QFileInfo(pidFile).lastModified().toMSecsSinceEpoch(), run});
    }
    // Runs are ordered by the pid file's modification time in milliseconds; stable_sort keeps the
    // directory listing order for runs with the same time.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : found)
        runs.append(entry.second);
    return runs;
}

// Polls every 50 ms until count runs exist or the deadline passes. The final check still succeeds
// if the last poll reached count; count of 0 or less succeeds at once.
bool RecordingDesktop::waitForRuns(int count, int milliseconds) const
{
    QDeadlineTimer deadline(milliseconds);
    while (runs().size() < count && !deadline.hasExpired())
        QThread::msleep(50);
    return runs().size() >= count;
}

// Signal 0 sends nothing and only tests whether the process exists and may be signalled. A pid of
// 0 or below is refused because kill would address a process group.
bool RecordingDesktop::isAlive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}
