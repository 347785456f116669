#pragma once

#include <QString>

// Starts a downloaded setup program. The system's launcher runs programs detached and opens
// other files with the program the desktop associates with them; tests put a recorder in.
class SetupLauncher
{
public:
    virtual ~SetupLauncher() = default;

    // Runs the program with no arguments in the current folder and returns at once.
    virtual bool startDetached(const QString& program) = 0;

    // Opens the file with its associated program.
    virtual bool openWithAssociatedProgram(const QString& path) = 0;

    static SetupLauncher& system();
};

enum class SetupStart {
    Started,
    Failed,
    WindowsProgram, // a Windows executable or installer, which this system cannot run
};

// Starts the setup program sExecutableFilePath without waiting for it. A native program or
// script is made executable and run; a Windows program is never run; any other file is
// opened with its associated program.
SetupStart CreateProcessSimple(const QString& sExecutableFilePath, SetupLauncher& launcher = SetupLauncher::system());
