/*
 * Checks archive file names and picks new default archive paths. generate_file_name tries each
 * number in 1..0xFFFF at most once, starting from a clock value. It returns the first free name
 * whose ".tmp" file it can create exclusively.
 */
#include "package/ArchiveName.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

QString LongForbiddenChars()
{
    return QStringLiteral("\"*/:<>?\\|");
}

bool TestFilename(const QString& Filename)
{
    const QString forbidden = LongForbiddenChars();
    for (const QChar c : Filename) {
        if (forbidden.contains(c))
            return false;
    }
    return !Filename.isEmpty();
}

namespace {

bool taken(const QString& path)
{
    const QFileInfo info(path);
    // A dangling link also counts as taken: exists() follows the link and would answer false.
    return info.exists() || info.isSymLink();
}

} // namespace

QString generate_file_name(const QString& folder, QString* errorText, const QString& avoid)
{
    const QString failure = QStringLiteral("Nie udało się wygenerować nazwy pliku ");
    const QString prefix =
        (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + QStringLiteral("vel");

    // The start is the low 16 bits of the millisecond clock, and 0 is passed over, so the numbers
    // run 1..0xFFFF; after 0xFFFF the next number is 1.
    quint32 start = quint32(QDateTime::currentMSecsSinceEpoch()) & 0xFFFF;
    if (start == 0)
        start = 1;
    quint32 unique = start;
    do {
        const QString base = prefix + QString::number(unique, 16).toUpper();
        if (!taken(base + QStringLiteral(".zip")) && base + QStringLiteral(".zip") != avoid) {
            // Creating the ".tmp" file exclusively makes the name ours against another
            // copy of the program choosing at the same moment.
            QFile reservation(base + QStringLiteral(".tmp"));
            if (reservation.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                reservation.close();
                // The ".tmp" file only reserves the name for a moment; just the ".zip" path is
                // returned.
                reservation.remove();
                if (errorText)
                    errorText->clear();
                return base + QStringLiteral(".zip");
            }
            // The open failed while no ".tmp" is there, so the failure is not a clash with another
            // name, and the search stops with the file error.
            if (!taken(reservation.fileName())) {
                if (errorText)
                    *errorText = failure + reservation.errorString();
                return QString();
            }
        }
        unique = unique == 0xFFFF ? 1 : unique + 1;
    } while (unique != start);

    // Every number has been tried.
    if (errorText)
        *errorText = failure + qt_error_string(EEXIST);
    return QString();
}
