#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs a command-line tool (openssl, sha1sum, ...) to compute expected values
// independently of the code under test. False, with a warning saying why, when the tool
// cannot be started, times out or exits with a non-zero code.
bool runExternalTool(const QString& program, const QStringList& arguments, const QByteArray& input, QByteArray& output);

// Runs a tool whose standard output and error are read together, with its standard input closed
// so that a password prompt fails at once instead of waiting for the terminal; the process is
// killed after two minutes. Returns the exit code, -1 when it did not start or did not end
// (output then says why; package names the distribution package that provides the tool).
int runMergedTool(const QString& program, const QString& package, const QStringList& arguments, QString& output);

// "openssl enc" with a raw key and IV given in hex. Base64 is read or written on one line.
// Pads with PKCS#7 unless noPadding.
bool opensslEnc(const QString& cipher, const QByteArray& key, const QByteArray& iv, bool decrypt, bool noPadding,
                const QByteArray& input, QByteArray& output);

// Runs program and hashes its standard output with SHA-1 as it comes, for output too large
// to hold in memory (an entry of several GiB that an unpacker writes to its standard output).
// Returns the exit code, -1 when the program did not start or did not end within ten
// minutes; its standard error goes to errors.
int sha1OfOutput(const QString& program, const QStringList& arguments, QByteArray& sha1, QString& errors);
