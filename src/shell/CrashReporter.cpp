/*
 * Turns an exception pointer into a report for the user. describe rethrows the exception to learn
 * its kind and text. report then appends one time-stamped line to the error log and shows the same
 * details through Dialogs, adding the log's path only when the line was written. A null pointer or
 * a SilentAbort produces neither, and report returns false for both.
 */
#include "shell/CrashReporter.h"

#include "BuildConfig.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QFile>
#include <QTextStream>
#include <typeinfo>

namespace {

struct Described
{
    QString kind;
    QString text;
};

// Fills the kind and text of the error; false for a silent abort.
bool describe(std::exception_ptr error, Described& out)
{
    // Rethrowing is the only way to learn what an exception_ptr holds. The first matching catch
    // clause wins, so SilentAbort and PlatformError are tested before the general std::exception
    // handler.
    try {
        std::rethrow_exception(error);
    } catch (const SilentAbort&) {
        return false;
    } catch (const PlatformError& e) {
        out = {QStringLiteral("PlatformError"), e.text()};
    } catch (const std::exception& e) {
        // typeid on a reference to a polymorphic type gives the dynamic type, so a derived
        // exception is named by its own class, in the implementation's spelling of that name.
        out = {QString::fromLatin1(typeid(e).name()), QString::fromLocal8Bit(e.what())};
    } catch (...) {
        out = {QStringLiteral("?"), QStringLiteral("Nieznany rodzaj błędu")};
    }
    return true;
}

} // namespace

CrashReporter::CrashReporter(Dialogs& dialogs) : m_dialogs(dialogs) {}

QString CrashReporter::logFilePath()
{
    return Paths::programFolder() + QStringLiteral("/velmora-errors.log");
}

bool CrashReporter::report(std::exception_ptr error, const QString& context)
{
    if (!error)
        return false;
    Described what;
    if (!describe(error, what))
        return false;

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QString details = QStringLiteral("Błąd: %1\nRodzaj: %2\n").arg(what.text, what.kind);
    if (!context.isEmpty())
        details += QStringLiteral("Miejsce: %1\n").arg(context);
    details += QStringLiteral("Czas: %1\nWersja programu: %2\n").arg(stamp, QStringLiteral(VELMORA_VERSION_TEXT));

    // The log comes first, so the record survives whatever happens while the report is shown.
    const QString path = logFilePath();
    QFile log(path);
    const bool logged = log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    if (logged) {
        QTextStream out(&log);
        // Each report takes one log line: the stamp, then the details with every line break turned
        // into "; ". For example "Błąd: x\nRodzaj: y\n" becomes "Błąd: x; Rodzaj: y; ".
        out << stamp << ' ' << QString(details).replace(QLatin1Char('\n'), QStringLiteral("; ")) << '\n';
    }

    QString report = QStringLiteral("Wystąpił nieoczekiwany błąd. Program działa dalej.\n\n") + details;
    if (logged)
        report += QStringLiteral("\nRaport zapisano w pliku %1").arg(path);
    m_dialogs.unexpectedError(report);
    return true;
}
