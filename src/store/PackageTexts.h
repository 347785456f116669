#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtGlobal>

#include <array>
#include <memory>
#include <vector>

class QSqlDatabase;

// The packages' own searchable texts (the archive's name, its path and its list of source
// paths) of every FILES row, kept in memory in the columns' code page, so that a search
// need not read two text BLOBs of every package from the disk.
//
// Rows are only ever added while the program holds the database, so the copy is brought up
// to date by reading the rows above the highest ID it has; when the table's row count then
// differs (a row committed late under a lower ID, rows removed), everything is read again.
class PackageTexts
{
public:
    // Brings the copy up to what the connection sees. Database errors raise PlatformError
    // and leave the copy to be read whole next time.
    void update(const QSqlDatabase& database);

    // The IDs of the packages with a text the LIKE pattern matches ("%" and "_" wildcards,
    // letter case counted, as the database's LIKE does on these columns), up to one more
    // than most. A pattern outside the code page matches nothing.
    QList<qint32> matching(const QString& pattern, int most) const;

    qsizetype rowCount() const { return qsizetype(m_rows.size()); }

private:
    static constexpr quint32 null = 0xFFFFFFFF;
    static constexpr int columns = 3;

    struct Row
    {
        qint32 id = 0;
        quint32 block = 0; // the block of m_blocks that holds the row's texts
        // Where each column's text lies in its block; start is null for a null column.
        quint32 start[columns] = {};
        quint32 size[columns] = {};
    };

    void clear();
    // Appends the rows of the statement.
    void read(const QSqlDatabase& database, const QString& statement, const QVariantList& values);
    void add(qint32 id, const std::array<QVariant, columns>& values);

    // The texts, a row's all in one block; blocks are filled, never grown, so that reading
    // the archive never holds a copy of what is read already.
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_blockUsed = 0;
    size_t m_blockSize = 0;
    std::vector<Row> m_rows;
    qint32 m_highestId = 0;
    bool m_complete = false;
};
