#pragma once

#include <QString>

// Opens a file or folder for the user with the program the desktop associates with it,
// as the file manager's "open" would.
class FileOpener
{
public:
    virtual ~FileOpener() = default;
    virtual void open(const QString& path) = 0;

    // The same, telling whether a program was there to take the file: false when none is
    // associated with its type or none could be started. Openers that cannot tell say true.
    virtual bool tryOpen(const QString& path)
    {
        open(path);
        return true;
    }

    // The status line for a file that tryOpen could not open.
    static QString failureLine(const QString& path);
};

// The desktop's own opener (xdg-open and its kin).
class DesktopFileOpener : public FileOpener
{
public:
    void open(const QString& path) override;
    bool tryOpen(const QString& path) override;
};
