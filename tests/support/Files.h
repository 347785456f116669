#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Small file helpers for tests.

// Writes the bytes to the file, making its folder first. On failure it fails the running
// test and returns false.
bool writeFile(const QString& path, const QByteArray& bytes);

// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString& path);

// The files below folder, hidden ones and those of nested folders, by their path relative
// to it, with their bytes.
QMap<QString, QByteArray> filesBelow(const QString& folder);
