#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A desktop of the test's own for the real xdg-email, xdg-open and xdg-mime: no desktop
// environment is recognised, so they take their generic road through the test's data and
// configuration folders, where a recording program is the default handler of mailto:
// links and of ZIP files. Each run of that program records its arguments and the targets
// of its own open descriptors, then stays alive as a mail client or viewer would, until
// the object ends it. The same program serves as a stand-in setup program.
//
// XDG_DATA_HOME and XDG_CONFIG_HOME must already point at the test's folders; the other
// variables it changes are put back when it ends.
class RecordingDesktop
{
public:
    struct Run
    {
        qint64 pid = 0;
        QStringList arguments;
        // One "<descriptor> <target>" line for each descriptor the program found open.
        QStringList descriptors;
        // The descriptors' targets.
        QStringList targets() const;
    };

    RecordingDesktop(); // on failure the running test fails and isValid() is false
    ~RecordingDesktop();

    RecordingDesktop(const RecordingDesktop&) = delete;
    RecordingDesktop& operator=(const RecordingDesktop&) = delete;

    bool isValid() const { return m_valid; }
    QString handlerPath() const;

    // The runs so far, in the order they started.
    QList<Run> runs() const;
    // Waits until at least count runs have recorded themselves.
    bool waitForRuns(int count, int milliseconds) const;
    static bool isAlive(qint64 pid);

private:
    QTemporaryDir m_dir;
    QMap<QByteArray, QByteArray> m_saved; // variable -> value before; a null value was unset
    bool m_valid = false;

    void setVariable(const char* name, const QByteArray& value);
};
