#include "package/FileSize.h"

#include <QFileInfo>

qint64 FileSize(const QString& aFilename)
{
    if (aFilename.isEmpty())
        return -1;
    const QFileInfo info(aFilename);
    if (!info.exists())
        return -1;
    return info.isDir() ? 0 : info.size();
}

namespace {

QString wholeBytes(qint64 value, const QLocale& locale)
{
    QString text = QString::number(value) + locale.decimalPoint() + QStringLiteral("00");
    if (value < 0)
        text.replace(0, 1, locale.negativeSign());
    return text;
}

// A count of at least 1024 bytes and below 2^40, divided by 2^shift, with two decimals.
// Works on whole hundredths so that exact halves such as 1.125 KB round up rather than
// to the nearest even digit.
QString twoDecimals(qint64 value, int shift, const QLocale& locale)
{
    const qint64 divisor = qint64(1) << shift;
    const qint64 hundredths = (value * 100 + divisor / 2) / divisor;
    return QString::number(hundredths / 100) + locale.decimalPoint() +
           QStringLiteral("%1").arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

QString formatuj_rozmiar_pliku(qint64 size, const QLocale& locale)
{
    constexpr qint64 kilo = qint64(1) << 10;
    constexpr qint64 mega = qint64(1) << 20;
    constexpr qint64 giga = qint64(1) << 30;
    constexpr qint64 tera = qint64(1) << 40;
    if (size < kilo)
        return wholeBytes(size, locale);
    if (size < mega)
        return twoDecimals(size, 10, locale) + QStringLiteral("KB");
    if (size < giga)
        return twoDecimals(size, 20, locale) + QStringLiteral("MB");
    if (size < tera)
        return twoDecimals(size, 30, locale) + QStringLiteral("GB");
    return QStringLiteral("> 1 TB");
}
