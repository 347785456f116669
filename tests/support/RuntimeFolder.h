#pragma once

#include <QByteArray>
#include <QTemporaryDir>

// XDG_RUNTIME_DIR pointed at a temporary folder while the object lives, for this process
// and the programs it starts: the program under test and the isql tool then find the
// database engine's lock folder in the same place.
class RuntimeFolder
{
public:
    RuntimeFolder();
    ~RuntimeFolder();

    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};
