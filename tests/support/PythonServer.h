#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A server script of tests/support run by the system Python, which listens on 127.0.0.1 at
// a port the system chooses and prints "PORT <n>" once it accepts. The test fixtures build
// on it; the destructor stops the server.
//
//     PythonServer server(QStringLiteral("HTTPS"));
//     if (!server.start(QStringLiteral("https_fixture.py"), arguments, folder))
//         ... server.errorText() ...
class PythonServer
{
public:
    // `name` stands in the error texts: "The <name> server did not start: ...".
    explicit PythonServer(const QString& name) : m_name(name) {}
    ~PythonServer();

    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;

    // Runs `script` with `arguments` and waits for its port. With a `folder` the script runs
    // there and its error output is appended to folder/server.log, which the error text then
    // quotes; without one the error output goes to the test's own.
    bool start(const QString& script, const QStringList& arguments, const QString& folder = {});
    // Asks the server to end, and kills it when it does not.
    void stop();
    bool isRunning() const;
    QString errorText() const { return m_error; }

    quint16 port() const { return m_port; }

private:
    QString m_name;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
