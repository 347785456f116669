#pragma once

#include <QString>
#include <QStringList>

// Runs the isql tool of the embedded Firebird engine on a database file, with a script
// on its standard input. The tool attaches the file itself, so the program's own
// connections to it must be closed first.
class Isql
{
public:
    struct Result
    {
        QString out;
        QString err;
        int exitCode = -1; // -1: the tool did not start or did not finish
        // The lines of out that hold something, trimmed: with "SET HEADING OFF" one per row.
        QStringList rows() const;
    };

    // The script runs with the connection character set UTF8 and stops at the first
    // error (non-zero exit code). An empty database path runs the script without one,
    // for a script that creates its database.
    static Result run(const QString& database, const QString& script);

    // Rows of one query, run with "SET HEADING OFF"; fails the running test when isql fails.
    static QStringList query(const QString& database, const QString& select);
};
