#pragma once

#include <QList>
#include <QString>

#include "platform/FirebirdFile.h"

// The text of an SQL script as the isql tool reads it: statements end with the current
// terminator, which "SET TERM" changes; "SET SQL DIALECT" and "SET NAMES" are settings of
// the session and are consumed here; comments are dropped; a terminator inside a string
// literal or a quoted name does not end a statement.
class SqlScript
{
public:
    struct Statement
    {
        QString text; // without its terminator and without comments, trimmed
        int line = 0; // 1-based line of the script on which it starts
    };

    SqlScript() = default;
    explicit SqlScript(const QString& text) : m_text(text) {}

    QString text() const { return m_text; }
    void setText(const QString& text) { m_text = text; }

    // The statements to run, in order. Raises PlatformError for an unterminated literal
    // or comment, or a "SET TERM" without a terminator.
    QList<Statement> statements() const { return split(m_text); }
    static QList<Statement> split(const QString& text);

    // "CREATE DATABASE '<file>' [USER ..] [PASSWORD ..] [PAGE_SIZE n]
    // [DEFAULT CHARACTER SET cs [COLLATION co]]". Returns false for any other statement;
    // raises PlatformError for a clause it cannot honour.
    static bool parseCreateDatabase(const QString& statement, QString* fileName, FirebirdFile::CreateOptions* options);

    static bool isDropDatabase(const QString& statement);

private:
    QString m_text;
};
