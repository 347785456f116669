#pragma once

#include <QByteArray>
#include <QString>

// File names as the file system holds them: bytes, mostly UTF-8 but not always. A QString
// made by fromLocal() keeps every byte of a name that is not valid UTF-8 as the code point
// U+DC80 + byte, so toLocal() gives back the very bytes and the file can be opened by its own
// name; shown() is the same name for people and archive entries, with such bytes as U+FFFD.
namespace FileNames {

QString fromLocal(const QByteArray& bytes);
QByteArray toLocal(const QString& name);
QString shown(const QString& name);

} // namespace FileNames
