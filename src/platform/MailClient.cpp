#include "platform/MailClient.h"

#include "platform/KitTask.h"
#include "platform/ProcessLauncher.h"
#include "platform/ProgramEnd.h"
#include "platform/TaskPolling.h"

#include <QStandardPaths>
#include <QUrl>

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
    QStringList arguments{QStringLiteral("--utf8")};
    // xdg-email refuses an empty value rather than leaving the field empty.
    if (!subject.isEmpty())
        arguments << QStringLiteral("--subject") << subject;
    // xdg-email turns every LF into CR LF itself.
    QString lines = body;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (!lines.isEmpty())
        arguments << QStringLiteral("--body") << lines;
    if (!attachment.isEmpty())
        arguments << QStringLiteral("--attach") << attachment;
    // One address list: mail clients read only the first of the to= fields that xdg-email
    // makes of further address arguments, and an address that begins with "-" would be
    // taken for an option.
    QStringList addresses;
    for (const QString& recipient : recipients)
        addresses << QString::fromLatin1(QUrl::toPercentEncoding(recipient, "@+"));
    arguments << QStringLiteral("mailto:") + addresses.join(QLatin1Char(','));
    return arguments;
}

bool XdgMailClient::compose(const QString& subject, const QString& body, const QStringList& recipients,
                            const QString& attachment, QString* errorText)
{
    // A stop signal ends the program: a compose window that opens after it would only
    // confuse, whatever step of a send it comes from.
    if (ProgramEnd::requested()) {
        *errorText = QStringLiteral("program jest zamykany, więc wiadomości nie przekazano programowi pocztowemu");
        return false;
    }
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        *errorText = QStringLiteral("nie znaleziono programu xdg-email (pakiet xdg-utils)");
        return false;
    }
    const QStringList args = arguments(subject, body, recipients, attachment);
    const int limit = m_waitMilliseconds;
    ProcessLauncher::Outcome outcome;
    QString startError;
    // A client that was not running keeps xdg-email waiting for its whole life; past the
    // limit it has the message in its window and is left to run.
    KitTask task([&](KitTask&) { return ProcessLauncher::run(program, args, limit, &outcome, &startError); });
    if (!task.Run()) {
        *errorText = QStringLiteral("nie można uruchomić programu xdg-email: ") + task.lastErrorText();
        return false;
    }
    const TaskPolling::Outcome waited = TaskPolling::wait(task);
    if (!waited.succeeded()) {
        *errorText = startError.isEmpty()
                         ? QStringLiteral("nie można uruchomić programu xdg-email: ") + waited.errorText
                         : startError;
        return false;
    }
    if (!outcome.finished)
        return true;
    if (outcome.crashed) {
        *errorText = QStringLiteral("program xdg-email zakończył się nieoczekiwanie");
        return false;
    }
    if (outcome.exitCode != 0) {
        *errorText = exitCodeText(outcome.exitCode);
        return false;
    }
    return true;
}
