#pragma once

#include <QString>

// Opens a file or folder for the user with the program the desktop associates with it,
// as the file manager's "open" would. Whether that succeeded is not reported.
class FileOpener
{
public:
    virtual ~FileOpener() = default;
    virtual void open(const QString& path) = 0;
};

// The desktop's own opener (xdg-open and its kin).
class DesktopFileOpener : public FileOpener
{
public:
    void open(const QString& path) override;
};
