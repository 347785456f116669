#pragma once

#include <QString>

// Where the password delivery tells the user how each number went: the sending page's
// status memo.
class PasswordReport
{
public:
    virtual ~PasswordReport() = default;

    // Appends one whole line to the status memo.
    virtual void addStatusLine(const QString& line) = 0;
};
