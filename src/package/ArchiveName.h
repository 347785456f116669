#pragma once

#include <QString>

// The nine characters no archive file name may hold: " * / : < > ? \ |
QString LongForbiddenChars();

// True when the file name is not empty and holds none of LongForbiddenChars.
bool TestFilename(const QString& Filename);

// A new default archive path in folder: "vel", a hexadecimal number of up to four digits
// taken from the clock, ".zip". The number is raised past every name whose ".tmp" or
// ".zip" file exists, so a new name never points at the archive of an earlier package.
// A name equal to avoid (the path in use) is passed over too, so that asking for a new
// name twice within the clock's resolution still gives a new one.
// On failure returns an empty text and puts the message for the user into errorText.
QString generate_file_name(const QString& folder, QString* errorText, const QString& avoid = QString());
