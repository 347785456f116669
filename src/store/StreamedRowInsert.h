#pragma once

#include "platform/FirebirdFile.h"

#include <QString>
#include <QVariantList>

#include <functional>

// One new row whose BLOB column is filled from a file in segments, so that a file of any
// size costs no more memory than a small one. Made by TDataModule1::prepareStreamedInsert on
// the window thread; run() may then be called on any thread (a worker task's included). It
// works on a connection of its own and commits the row itself.
class StreamedRowInsert
{
public:
    // Bytes of the file written so far, and its size.
    using Progress = std::function<void(qint64 written, qint64 total)>;

    StreamedRowInsert() = default;
    StreamedRowInsert(const QString& database, const QString& statement, const QVariantList& values)
        : m_database(database), m_statement(statement), m_values(values)
    {
    }

    // Writes and commits the row; returns its ID. Raises PlatformError, leaving no row.
    qint64 run(const Progress& progress = {}) const;
    // The same with the BLOB column taken from blob once all its bytes are written (an
    // insert prepared without a source file), in blob's transaction.
    qint64 run(FirebirdFile::StreamedBlob& blob) const;

    QString statement() const { return m_statement; }

    // Called with the new row's ID once run() has committed it, on run()'s thread.
    void setCommitted(std::function<void(qint64 id)> committed) { m_committed = std::move(committed); }

private:
    std::function<void(qint64 id)> m_committed;
    QString m_database;
    QString m_statement;
    QVariantList m_values;
};
