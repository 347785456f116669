#pragma once

#include <QApplication>

class CrashReporter;

// The application object. An exception that escapes an event handler ends that handler
// only: it is reported through the crash reporter and the event loop runs on.
class VelmoraApplication : public QApplication
{
    Q_OBJECT

public:
    VelmoraApplication(int& argc, char** argv);

    // The reporter must outlive the event loop; without one, errors are only logged to stderr.
    void setCrashReporter(CrashReporter* reporter);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    CrashReporter* m_reporter = nullptr;
};
