#pragma once

#include "platform/ByteSink.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

// A database file of the embedded Firebird engine, reached by its path alone (no server).
// The path is handed to the engine as a parameter, never pasted into SQL, so any file
// name the file system allows works. Failures raise PlatformError with the engine's text.
class FirebirdFile
{
public:
    struct CreateOptions
    {
        QString user;
        QString password;
        int pageSize = 0; // 0: the engine's default
        int sqlDialect = 3;
        QString defaultCharacterSet; // empty: NONE
        QString defaultCollation;    // empty: the character set's own default
    };

    // Creates the file, readable and writable by the user alone, and detaches again. A
    // creation that fails part way leaves no file.
    static void create(const QString& path, const CreateOptions& options);

    // The file holds every password the program keeps: takes all access from the group and
    // others. False, and the file as it was, when it is missing or its mode cannot be changed.
    static bool restrictToOwner(const QString& path);

    // Deletes the database file through the engine; nothing else may be attached to it.
    static void drop(const QString& path, const QString& user, const QString& password);

    // Readies the embedded engine of this process; call before the first attach.
    static void prepareEmbedded();

    // A parameter value of executeStreamed() that fills a BLOB parameter from the file at
    // path, in segments, without reading the file whole.
    struct BlobFromFile
    {
        QString path;
    };
    // A parameter value of StreamedBlob::finish() that stands for the BLOB written from the
    // bytes handed to it.
    struct WrittenBlob
    {
    };
    // Bytes of the streamed file written so far, and its size.
    using BlobProgress = std::function<void(qint64 written, qint64 total)>;

    // Runs one statement with "?" parameters on a connection of its own, in a transaction of
    // its own that is committed at the end or rolled back on any failure. Values bind by the
    // types the engine describes: null, texts (as UTF-8, the connection's character set),
    // integers, floating point, date-times, and BLOBs from a QByteArray, a QString or a
    // BlobFromFile. Returns the first column of the statement's output (INSERT ... RETURNING)
    // as an integer, 0 when it has none. Safe on any thread; memory stays bounded whatever the
    // size of a streamed file. Raises PlatformError with the engine's text.
    static qint64 executeStreamed(const QString& path, const QString& user, const QString& password,
                                  const QString& statement, const QVariantList& values,
                                  const BlobProgress& progress = {});

    // One column of a row read by RowReader: null, an integer, or bytes as the engine gives
    // them (a text cast to CHARACTER SET OCTETS comes as the bytes the column holds).
    struct Column
    {
        bool null = true;
        qint64 integer = 0;
        const char* bytes = nullptr;
        int size = 0;
    };

    // A connection of its own for reading many rows fast: the columns go to the caller as
    // they are in the engine's buffers, with no copy and no conversion. Use it on one thread.
    class RowReader
    {
    public:
        // Attaches; raises PlatformError with the engine's text.
        RowReader(const QString& path, const QString& user, const QString& password);
        ~RowReader(); // detaches

        RowReader(const RowReader&) = delete;
        RowReader& operator=(const RowReader&) = delete;

        // Runs a query with integer parameters in a transaction of its own and hands each
        // row to row() until it returns false or the rows end. Integer, text and
        // fixed-length columns only. Raises PlatformError with the engine's text.
        void select(const QString& statement, const QList<qint64>& parameters,
                    const std::function<bool(const std::vector<Column>& row)>& row);

    private:
        struct State;
        std::unique_ptr<State> d;
    };

    // One new row whose BLOB is written while its bytes are still being made: the bytes
    // handed to write() go into the BLOB in segments on a thread of its own, with its own
    // connection and transaction, and finish() then runs the row's statement with them
    // and commits it. Memory stays bounded: write() waits while the thread is behind.
    // Without finish(), or when anything fails, no row is left.
    class StreamedBlob final : public ByteSink
    {
    public:
        // Starts the connection and the BLOB on the thread; a failure there shows in
        // write() and finish().
        StreamedBlob(const QString& path, const QString& user, const QString& password);
        ~StreamedBlob() override; // rolls back unless finished

        StreamedBlob(const StreamedBlob&) = delete;
        StreamedBlob& operator=(const StreamedBlob&) = delete;

        // Any thread, one at a time. False once the BLOB cannot be written, with the
        // engine's text in errorText().
        bool write(const char* data, qint64 size) override;
        QString errorText() const override;
        bool failed() const;

        // After the last write: closes the BLOB, runs statement with values (as
        // executeStreamed() binds them; a WrittenBlob value binds this BLOB) and commits.
        // Returns the first output column as executeStreamed() does. Raises PlatformError
        // with the engine's text, leaving no row. Call once, on any thread.
        qint64 finish(const QString& statement, const QVariantList& values);

    private:
        struct State;
        void run();
        std::unique_ptr<State> d;
    };
};

Q_DECLARE_METATYPE(FirebirdFile::BlobFromFile)
Q_DECLARE_METATYPE(FirebirdFile::WrittenBlob)
