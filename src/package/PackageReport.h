#pragma once

#include <QString>

// Where the package build tells the user how it is going: the sending page's status memo
// and its progress bar.
class PackageReport
{
public:
    virtual ~PackageReport() = default;

    // Appends one whole line to the status memo.
    virtual void addStatusLine(const QString& line) = 0;

    // Moves the progress bar to percent (0 to 100).
    virtual void setProgress(int percent) = 0;
};
