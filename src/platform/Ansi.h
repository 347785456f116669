#pragma once

#include <QByteArray>
#include <QString>

// windows-1250, the code page of the database's text columns and of the settings export
// file, as a fixed table. Characters the code page cannot hold become "?".
namespace Ansi {

QByteArray fromUnicode(const QString& text);
QString toUnicode(const QByteArray& bytes);

// The text as it reads back after a round trip through windows-1250: what a WIN1250
// database column can store. Use it before binding text to such a column.
QString representable(const QString& text);

} // namespace Ansi
