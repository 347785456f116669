/*
 * Picks how to start a downloaded setup file from its name and first four bytes. A Windows
 * executable is only reported. An ELF binary or a "#!" script gets execute permission and is run
 * detached through the launcher. Anything else goes to the desktop's associated program. The
 * launcher is an interface, so callers and tests can pass their own in place of the shared system
 * one.
 */
#include "shell/SetupLauncher.h"

#include "platform/ProcessLauncher.h"

#include <QFile>
#include <QFileInfo>

namespace {

class SystemSetupLauncher : public SetupLauncher
{
public:
    bool startDetached(const QString& program) override
    {
        QString error;
        return ProcessLauncher::startDetached(program, {}, &error);
    }

    bool openWithAssociatedProgram(const QString& path) override
    {
        QString error;
        return ProcessLauncher::startDetached(QStringLiteral("xdg-open"), {path}, &error);
    }
};

bool isWindowsProgram(const QString& path, const QByteArray& head)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("exe") || suffix == QLatin1String("msi") || head.startsWith("MZ");
}

bool isNativeProgram(const QByteArray& head)
{
    return head.startsWith("\x7F"
                           "ELF") ||
           head.startsWith("#!");
}

} // namespace

SetupLauncher& SetupLauncher::system()
{
    // A function-local static is built on the first call, and every later call returns that same
    // instance.
    static SystemSetupLauncher launcher;
    return launcher;
}

SetupStart CreateProcessSimple(const QString& sExecutableFilePath, SetupLauncher& launcher)
{
    QFile file(sExecutableFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return SetupStart::Failed;
    // A file shorter than four bytes yields a shorter head; the prefix tests then fail and only
    // the suffix can mark it.
    const QByteArray head = file.read(4);
    file.close();

    // The Windows test comes first, so a file named .exe is never run even if its bytes start like
    // a script.
    if (isWindowsProgram(sExecutableFilePath, head))
        return SetupStart::WindowsProgram;

    if (isNativeProgram(head)) {
        // The download arrives without execute permission; whoever may read it may run it.
        QFile::Permissions permissions = file.permissions() | QFile::ExeOwner;
        // Execute rights follow the read rights: a 0640 file becomes 0750, while a 0600 file only
        // gains owner execute and becomes 0700.
        if (permissions & QFile::ReadGroup)
            permissions |= QFile::ExeGroup;
        if (permissions & QFile::ReadOther)
            permissions |= QFile::ExeOther;
        if (!file.setPermissions(permissions))
            return SetupStart::Failed;
        return launcher.startDetached(sExecutableFilePath) ? SetupStart::Started : SetupStart::Failed;
    }

    return launcher.openWithAssociatedProgram(sExecutableFilePath) ? SetupStart::Started : SetupStart::Failed;
}
