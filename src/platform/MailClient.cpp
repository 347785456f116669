#include "platform/MailClient.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

namespace {

const QString program = QStringLiteral("xdg-email");

// xdg-email's exit codes, as its manual gives them.
QString exitCodeText(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("błąd w wywołaniu programu xdg-email");
    case 2:
        return QStringLiteral("załączony plik nie istnieje");
    case 3:
        return QStringLiteral("nie znaleziono programu pocztowego (brak skonfigurowanego klienta poczty)");
    case 4:
        return QStringLiteral("program pocztowy nie przyjął wiadomości");
    case 5:
        return QStringLiteral("brak uprawnień do pliku załącznika");
    default:
        return QStringLiteral("program xdg-email zakończył się kodem %1").arg(code);
    }
}

} // namespace

XdgMailClient::XdgMailClient(int waitMilliseconds) : m_waitMilliseconds(waitMilliseconds) {}

QStringList XdgMailClient::arguments(const QString& subject, const QString& body, const QStringList& recipients,
                                     const QString& attachment)
{
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"),
                          body};
    if (!attachment.isEmpty())
        arguments << QStringLiteral("--attach") << attachment;
    return arguments + recipients;
}

bool XdgMailClient::compose(const QString& subject, const QString& body, const QStringList& recipients,
                            const QString& attachment, QString* errorText)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        *errorText = QStringLiteral("nie znaleziono programu xdg-email (pakiet xdg-utils)");
        return false;
    }
    // Owned by nobody but itself: a client that keeps xdg-email running must not be
    // killed when we stop waiting.
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(path, arguments(subject, body, recipients, attachment));
    if (!process->waitForStarted()) {
        *errorText = QStringLiteral("nie można uruchomić programu xdg-email: ") + process->errorString();
        return false;
    }
    if (!process->waitForFinished(m_waitMilliseconds))
        return true;
    if (process->exitStatus() != QProcess::NormalExit) {
        *errorText = QStringLiteral("program xdg-email zakończył się nieoczekiwanie");
        return false;
    }
    if (process->exitCode() != 0) {
        *errorText = exitCodeText(process->exitCode());
        return false;
    }
    return true;
}
