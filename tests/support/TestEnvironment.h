#pragma once

#include <QString>
#include <QTemporaryDir>

// Points XDG_DATA_HOME, XDG_CONFIG_HOME and TEMP at folders of a temporary root that
// lives as long as the object, and sets the application's identity.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    void applyIdentity();

    QString root() const { return m_root.path(); }
    QString dataHome() const;
    QString configHome() const;
    QString temp() const;

private:
    QTemporaryDir m_root;
};
