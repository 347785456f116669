/*
 * Runs isql-fb as a child process with the script fed to its standard input, then collects its
 * output and exit code. query turns headings off and, on a zero exit, returns the trimmed
 * non-empty output lines; otherwise it fails the running test.
 */
#include "support/Isql.h"

#include "platform/FirebirdFile.h"

#include <QProcess>
#include <QTest>

QStringList Isql::Result::rows() const
{
    QStringList result;
    // Trimming also removes a trailing "\r" and column padding: "  42 \n\n" gives ["42"].
    const QStringList lines = out.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            result << trimmed;
    }
    return result;
}

Isql::Result Isql::run(const QString& database, const QString& script)
{
    QStringList arguments{QStringLiteral("-q"),        QStringLiteral("-b"),       QStringLiteral("-ch"),
                          QStringLiteral("UTF8"),      QStringLiteral("-user"),    QStringLiteral("SYSDBA"),
                          QStringLiteral("-password"), QStringLiteral("masterkey")};
    if (!database.isEmpty())
        arguments << database;

    // The tool inherits the engine's lock folder from this process.
    FirebirdFile::prepareEmbedded();
    QProcess process;
    process.start(QStringLiteral("isql-fb"), arguments);
    Result result;
    if (!process.waitForStarted(10000)) {
        result.err = process.errorString();
        return result;
    }
    process.write(script.toUtf8());
    // The final newline ends the last statement's line; closing the write channel ends the input
    // so the tool exits instead of waiting for more.
    process.write("\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits after kill so that the process has ended before QProcess is destroyed; exitCode
        // stays -1.
        process.waitForFinished();
        result.err = QStringLiteral("isql-fb did not finish");
        return result;
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    // A crash counts as -1, the same as not starting.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QStringList Isql::query(const QString& database, const QString& select)
{
    const Result result = run(database, QStringLiteral("SET HEADING OFF;\n") + select);
    if (result.exitCode != 0) {
        QTest::qFail(qPrintable(QStringLiteral("isql-fb failed (%1): %2").arg(result.exitCode).arg(result.err)),
                     __FILE__, __LINE__);
        return {};
    }
    return result.rows();
}
