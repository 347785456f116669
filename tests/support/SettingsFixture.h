#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

// Fixtures of the settings tests.
namespace SettingsFixture {

using Keys = QList<QPair<QString, QString>>;
using Sections = QList<QPair<QString, Keys>>;

// A value sealed with the default envelope key, as the maker seals it.
QString seal(const QString& plain);

// Writes the update information file of the program's folder in windows-1250, each
// value as given (seal it first where the file holds envelopes). No sections: no file.
void writeUpdateInfoFile(const Sections& sections);

// The sections [mail] and [sms] with every key, sealed. The plain values are Polish texts
// that the code page holds.
Sections makerSettings();
Keys makerMailPlain();
Keys makerSmsPlain();

// The first CONFIG row as another client reads it (isql-fb; the program's connections to
// the file must be closed): column → text, "<null>" for null, CR and LF as "<CR>" and "<LF>".
QMap<QString, QString> storedConfig(const QString& database);

} // namespace SettingsFixture
