#pragma once

#include <QString>
#include <QStringList>

// Reads the names of a ZIP archive's entries from its central directory; the entries'
// data, encrypted or not, is not touched, so no password is needed.
namespace ZipEntries {

// The entry names in archive order. False, with the reason in error, when the file is no
// readable ZIP archive.
bool list(const QString& path, QStringList& names, QString& error);

} // namespace ZipEntries
