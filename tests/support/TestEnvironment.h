#pragma once

#include <QSize>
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

    // On the headless platform (QT_QPA_PLATFORM offscreen or unset), makes the one screen
    // `size` large, with window frames; call it before the application object exists.
    void useScreen(const QSize& size);

    QString root() const { return m_root.path(); }
    QString dataHome() const;
    QString configHome() const;
    QString temp() const;

private:
    QTemporaryDir m_root;
};
