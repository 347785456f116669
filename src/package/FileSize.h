#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

// The size of a file in bytes, 0 for a folder, -1 when the path cannot be examined.
qint64 FileSize(const QString& aFilename);

// A size as the user reads it: the byte count with two decimals and a unit ("KB", "MB",
// "GB") right after it, or "> 1 TB". Two decimals in the locale's separator, no grouping;
// halves round away from zero.
QString formatuj_rozmiar_pliku(qint64 size, const QLocale& locale = QLocale());
