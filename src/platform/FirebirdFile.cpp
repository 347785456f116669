/*
 * Wraps the embedded Firebird client API for one database file: creating, dropping and restricting
 * the file, running single statements with bound parameters, streaming a BLOB from a producer into
 * a new row, and reading rows without copying. Every entry point that attaches first calls
 * prepareEmbedded, so the engine's lock folder is set in the environment, and then attaches with
 * the block built by loginBlock. Attachment, transaction and statement handles live in a Session
 * whose destructor frees the statement, rolls back and detaches, so an exception from any check()
 * unwinds the engine state as well. Engine failures become PlatformError through errorText, which
 * joins the engine's messages and attaches a cause. StreamedBlob passes byte chunks through a
 * mutex-guarded queue to its own thread, which writes segments and finally runs the row's
 * statement through the same executeAndCommit that executeStreamed uses.
 */
#include "platform/FirebirdFile.h"

#include "platform/ErrorCauses.h"
#include "platform/Errors.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <ibase.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A parameter block for attach and create: tag, length, value.
class ParameterBlock
{
public:
    // The block always starts with the version byte; every later add appends a tag, a one-byte
    // length and then the value.
    ParameterBlock() { m_bytes.append(char(isc_dpb_version1)); }

    // A flag is a tag with length zero and no value bytes.
    void addFlag(char tag)
    {
        m_bytes.append(tag);
        m_bytes.append(char(0));
    }
    void addString(char tag, const QByteArray& value)
    {
        // The length must fit the single length byte, so 255 bytes is the largest value; a
        // 256-byte password throws here instead of being cut to length 0.
        if (value.size() > 255)
            throw PlatformError(QStringLiteral("Wartość parametru połączenia z bazą danych jest za długa."));
        m_bytes.append(tag);
        m_bytes.append(char(value.size()));
        m_bytes.append(value);
    }
    // Always four bytes, least significant first, whatever the host's byte order: 512 goes as 00
    // 02 00 00.
    void addInteger(char tag, qint32 value)
    {
        m_bytes.append(tag);
        m_bytes.append(char(4));
        for (int shift = 0; shift < 32; shift += 8)
            m_bytes.append(char((value >> shift) & 0xff));
    }

    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// What the user can mend (permission, a full disk) comes from the engine's codes and from
// the system error that an I/O error passes along.
ErrorCauses::Cause causeOf(const ISC_STATUS* status)
{
    // The status vector is a run of (kind, value) entries; engine codes are collected in order,
    // and the last system error number seen is kept.
    QList<qint64> codes;
    int systemError = 0;
    int at = 0;
    // Warnings that follow the error are not part of it, and at + 1 stays inside the array, so a
    // value slot is never read past its end.
    while (at + 1 < ISC_STATUS_LENGTH && status[at] != isc_arg_end && status[at] != isc_arg_warning) {
        const ISC_STATUS kind = status[at];
        if (kind == isc_arg_gds)
            codes << qint64(status[at + 1]);
        else if (kind == isc_arg_unix)
            systemError = int(status[at + 1]);
        // A counted string carries a length and a pointer, so its entry spans three slots; every
        // other kind spans two.
        at += kind == isc_arg_cstring ? 3 : 2;
    }
    return ErrorCauses::fromEngine(codes, systemError);
}

QString errorText(const ISC_STATUS* status)
{
    // The cause is taken from the untouched vector; fb_interpret then moves its own cursor copy
    // forward, one message per call, until it returns 0.
    const ErrorCauses::Cause cause = causeOf(status);
    QString text;
    const ISC_STATUS* cursor = status;
    char buffer[1024];
    while (fb_interpret(buffer, sizeof buffer, &cursor) > 0) {
        if (!text.isEmpty())
            text += QStringLiteral(" - ");
        text += QString::fromUtf8(buffer);
    }
    // With no message at all, a fixed text stands in, so the explanation is never built on an
    // empty text.
    return ErrorCauses::explain(cause, text.isEmpty() ? QStringLiteral("Nieznany błąd bazy danych.") : text);
}

// Names go into DDL text, so only plain identifiers are accepted.
QByteArray identifier(const QString& name)
{
    // A letter followed by up to 62 letters, digits, underscores or dollar signs, 63 characters at
    // most; spaces, quotes or a leading digit are refused, so nothing in a name can change the DDL
    // around it.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    if (!plain.match(name).hasMatch())
        throw PlatformError(QStringLiteral("Niedozwolona nazwa w definicji bazy danych: %1").arg(name));
    // Upper-cased because unquoted identifiers are stored in upper case: utf8 becomes UTF8.
    return name.toUpper().toLatin1();
}

ParameterBlock loginBlock(const QString& user, const QString& password)
{
    ParameterBlock block;
    // Tells the engine that the file name (and every text here) is UTF-8.
    block.addFlag(char(isc_dpb_utf8_filename));
    block.addString(char(isc_dpb_user_name), user.toUtf8());
    block.addString(char(isc_dpb_password), password.toUtf8());
    // The connection's character set is UTF8, which is why bindValue hands texts over as UTF-8
    // bytes.
    block.addString(char(isc_dpb_lc_ctype), QByteArrayLiteral("UTF8"));
    return block;
}

// Runs one statement text in a transaction of its own on an attachment that is already open:
// committed on success, rolled back and thrown with the engine's text on failure.
void executeImmediate(isc_db_handle& db, const QByteArray& statement)
{
    ISC_STATUS_ARRAY status{};
    isc_tr_handle transaction = 0;
    if (isc_start_transaction(status, &transaction, 1, &db, 0, nullptr))
        throw PlatformError(errorText(status));
    if (isc_dsql_execute_immediate(status, &db, &transaction, 0, statement.constData(), SQL_DIALECT_V6, nullptr)) {
        // The text is taken before the rollback, which writes to a separate status array so the
        // original error is not overwritten.
        const QString text = errorText(status);
        ISC_STATUS_ARRAY ignored{};
        isc_rollback_transaction(ignored, &transaction);
        throw PlatformError(text);
    }
    if (isc_commit_transaction(status, &transaction))
        throw PlatformError(errorText(status));
}

} // namespace

void FirebirdFile::create(const QString& path, const CreateOptions& options)
{
    prepareEmbedded();
    // Recorded before the engine touches the path, so the cleanup below removes only a file this
    // call made, never one that was already there.
    const bool existedBefore = QFileInfo::exists(path);

    ParameterBlock block = loginBlock(options.user, options.password);
    // Zero or less leaves the page size out of the block, so the engine chooses it.
    if (options.pageSize > 0)
        block.addInteger(char(isc_dpb_page_size), options.pageSize);
    block.addInteger(char(isc_dpb_sql_dialect), options.sqlDialect);
    // A desktop program's database is small and used by one process: a page cache of 8 MiB
    // serves it, where the engine's default (2048 pages of 16 KiB) would hold 32 MiB while a
    // large package is written.
    block.addInteger(char(isc_dpb_set_page_buffers), 512);
    if (!options.defaultCharacterSet.isEmpty())
        block.addString(char(isc_dpb_set_db_charset), identifier(options.defaultCharacterSet));

    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    const QByteArray fileName = path.toUtf8();
    if (isc_create_database(status, 0, fileName.constData(), &db, short(block.bytes().size()),
                            block.bytes().constData(), 0)) {
        const QString text = errorText(status);
        // A failed create may still have set a handle; dropping through it removes what the engine
        // made.
        if (db) {
            ISC_STATUS_ARRAY ignored{};
            isc_drop_database(ignored, &db);
        }
        if (!existedBefore)
            QFile::remove(path);
        throw PlatformError(text);
    }
    // The engine gives the file mode 0660 whatever the process's mask, so the mode is set
    // afterwards; the data folder, the user's alone, covers the moment between.
    restrictToOwner(path);

    try {
        if (!options.defaultCollation.isEmpty()) {
            // The collation names the character set, so defaultCharacterSet must be set too; an
            // empty one fails identifier() and lands in the catch below.
            executeImmediate(db, "ALTER CHARACTER SET " + identifier(options.defaultCharacterSet) +
                                     " SET DEFAULT COLLATION " + identifier(options.defaultCollation));
        }
    } catch (...) {
        ISC_STATUS_ARRAY ignored{};
        // Dropping deletes the file and ends the attachment; only when that fails is the
        // attachment detached and the file removed directly.
        if (isc_drop_database(ignored, &db)) {
            isc_detach_database(ignored, &db);
            QFile::remove(path);
        }
        throw;
    }

    // The file stays on disk even if this final detach reports an error.
    if (isc_detach_database(status, &db))
        throw PlatformError(errorText(status));
}

bool FirebirdFile::restrictToOwner(const QString& path)
{
    // encodeName gives the bytes the system calls expect for this path.
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(name.constData(), &info) != 0)
        return false;
    // Already private: nothing is changed and the answer is true. A mode of 0600 returns here;
    // 0660 goes on to chmod.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return true;
    // Keeps only the owner's rwx bits, so 0664 becomes 0600; any set-id or sticky bit is dropped
    // as well.
    return ::chmod(name.constData(), info.st_mode & S_IRWXU) == 0;
}

void FirebirdFile::drop(const QString& path, const QString& user, const QString& password)
{
    prepareEmbedded();
    const ParameterBlock block = loginBlock(user, password);
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    const QByteArray fileName = path.toUtf8();
    if (isc_attach_database(status, 0, fileName.constData(), &db, short(block.bytes().size()),
                            block.bytes().constData()))
        throw PlatformError(errorText(status));
    // On success the drop deletes the file and ends the attachment; on failure db may still be
    // attached, and it is detached before throwing.
    if (isc_drop_database(status, &db)) {
        const QString text = errorText(status);
        ISC_STATUS_ARRAY ignored{};
        if (db)
            isc_detach_database(ignored, &db);
        throw PlatformError(text);
    }
}

void FirebirdFile::prepareEmbedded()
{
    // The embedded engine keeps its lock tables in FIREBIRD_LOCK, by default a folder
    // under /tmp that the first user to run it owns; any other user would then fail to
    // attach. A folder of the user's own, set before the engine starts, avoids that.
    // Child processes (the isql tool) inherit the setting.
    // The folder is made again at every use: the program's folder may have been unusable
    // at the first attempt and usable now.
    static QString folder;
    // When FIREBIRD_LOCK comes from the environment, folder stays empty, so every call returns
    // here and leaves the existing setting alone.
    if (folder.isEmpty()) {
        if (qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
            return;
        // Without XDG_RUNTIME_DIR the program's own folder holds the locks; otherwise a subfolder
        // of the runtime location does.
        folder = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
                     ? Paths::programFolder() + QStringLiteral("/firebird")
                     : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                           QStringLiteral("/velmora-firebird");
        // The variable is set only once per process; later calls only make the folder again.
        qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
    }
    QDir().mkpath(folder);
    // Owner only (0700), whatever mode mkpath gave the folder.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

namespace {

// A descriptor area for n variables; the engine's XSQLDA_LENGTH, on the heap.
struct SqldaDeleter
{
    void operator()(XSQLDA* area) const { std::free(area); }
};
using Sqlda = std::unique_ptr<XSQLDA, SqldaDeleter>;

// n is raised to 1, so a statement with no parameters still gets a valid area with sqln 1.
Sqlda newSqlda(int n)
{
    n = std::max(n, 1);
    // calloc zeroes every sqlvar, so sqldata and sqlind start null until they are bound.
    auto* area = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
    if (!area)
        throw PlatformError(QStringLiteral("Brak pamięci na parametry polecenia bazy danych."));
    area->version = SQLDA_VERSION1;
    // sqln is the room given; the engine writes sqld, the count the statement actually needs.
    area->sqln = short(n);
    return Sqlda(area);
}

// One attachment, transaction and statement, released on every way out; a transaction
// still open then is rolled back.
struct Session
{
    // Each handle is 0 when not held; code that releases one by hand must set it back to 0 so the
    // destructor skips it.
    isc_db_handle db = 0;
    isc_tr_handle transaction = 0;
    isc_stmt_handle statement = 0;

    // Releases in reverse order of acquisition (statement, transaction, attachment) and ignores
    // errors, since this also runs while an exception unwinds.
    ~Session()
    {
        ISC_STATUS_ARRAY ignored{};
        if (statement)
            isc_dsql_free_statement(ignored, &statement, DSQL_drop);
        if (transaction)
            isc_rollback_transaction(ignored, &transaction);
        if (db)
            isc_detach_database(ignored, &db);
    }

    void check(ISC_STATUS failed, const ISC_STATUS* status) const
    {
        if (failed)
            throw PlatformError(errorText(status));
    }
};

// A statement prepared in the session's statement handle: every output column and every
// parameter as the engine describes them.
struct Prepared
{
    // Column descriptions, replaced by a larger area after prepare when the first guess was too
    // small.
    Sqlda output;
    // Parameter descriptions, sized to parameterCount.
    Sqlda input;
};

// Allocates and prepares statement in the session's transaction. outputGuess is the room first
// given to the columns (more are described when the statement has more); the statement must take
// exactly parameterCount parameters.
Prepared prepareStatement(Session& session, const QString& statement, qsizetype parameterCount, int outputGuess)
{
    const QByteArray sql = statement.toUtf8();
    ISC_STATUS_ARRAY status{};
    session.check(isc_dsql_allocate_statement(status, &session.db, &session.statement), status);
    Prepared prepared{newSqlda(outputGuess), newSqlda(int(parameterCount))};
    // Prepare fills output with up to sqln columns and sets sqld to the real count.
    session.check(isc_dsql_prepare(status, &session.transaction, &session.statement, 0, sql.constData(), SQL_DIALECT_V6,
                                   prepared.output.get()),
                  status);
    // Example: outputGuess 1 and a statement returning 3 columns give sqld 3 > sqln 1, so a 3-slot
    // area is made and described again.
    if (prepared.output->sqld > prepared.output->sqln) {
        prepared.output = newSqlda(prepared.output->sqld);
        session.check(isc_dsql_describe(status, &session.statement, SQLDA_VERSION1, prepared.output.get()), status);
    }
    session.check(isc_dsql_describe_bind(status, &session.statement, SQLDA_VERSION1, prepared.input.get()), status);
    // A count mismatch throws instead of binding past the end of the values list or leaving
    // parameters unset.
    if (prepared.input->sqld != parameterCount)
        throw PlatformError(QStringLiteral("Polecenie bazy danych ma %1 parametrów, podano %2.")
                                .arg(prepared.input->sqld)
                                .arg(parameterCount));
    return prepared;
}

// Writes bytes into an open BLOB; on failure the BLOB is cancelled.
void putSegments(isc_blob_handle& blob, const char* data, qsizetype length)
{
    ISC_STATUS_ARRAY status{};
    // A segment is at most 64 KiB - 1; larger pieces go in several.
    for (qsizetype at = 0; at < length;) {
        // Pieces of at most 32768 bytes: a 100000-byte write goes as 32768, 32768, 32768 and 1696.
        const auto part = static_cast<unsigned short>(std::min<qsizetype>(length - at, 32768));
        if (isc_put_segment(status, &blob, part, data + at)) {
            const QString text = errorText(status);
            ISC_STATUS_ARRAY ignored{};
            // The partial BLOB is cancelled before the error is thrown.
            isc_cancel_blob(ignored, &blob);
            throw PlatformError(text);
        }
        at += part;
    }
}

// Writes one BLOB and leaves its id in *id. bytes or, when file is set, the file's contents.
void writeBlob(Session& session, ISC_QUAD* id, const QByteArray& bytes, const QString* file,
               const FirebirdFile::BlobProgress& progress)
{
    ISC_STATUS_ARRAY status{};
    isc_blob_handle blob = 0;
    // The BLOB is created in the session's transaction; id receives its identifier, which the
    // parameter later carries.
    session.check(isc_create_blob2(status, &session.db, &session.transaction, &blob, id, 0, nullptr), status);
    const auto put = [&](const char* data, qsizetype length) { putSegments(blob, data, length); };
    if (!file) {
        put(bytes.constData(), bytes.size());
    } else {
        QFile source(*file);
        if (!source.open(QIODevice::ReadOnly)) {
            ISC_STATUS_ARRAY ignored{};
            isc_cancel_blob(ignored, &blob);
            throw PlatformError(QStringLiteral("Nie można odczytać pliku %1: %2").arg(*file, source.errorString()));
        }
        // total is the size at opening and is used only for progress reports.
        const qint64 total = source.size();
        // A fixed 256 KiB buffer keeps memory the same whatever the file's size; each full buffer
        // goes out as eight 32 KiB segments.
        std::vector<char> buffer(256 * 1024);
        qint64 written = 0;
        // Progress starts at 0 and is reported after every buffer: a 600 KiB file reports 0, 256,
        // 512 and 600 KiB.
        if (progress)
            progress(0, total);
        for (;;) {
            const qint64 n = source.read(buffer.data(), qint64(buffer.size()));
            if (n < 0) {
                ISC_STATUS_ARRAY ignored{};
                isc_cancel_blob(ignored, &blob);
                throw PlatformError(QStringLiteral("Nie można odczytać pliku %1: %2").arg(*file, source.errorString()));
            }
            // A read of 0 bytes is the end of the file.
            if (n == 0)
                break;
            put(buffer.data(), qsizetype(n));
            written += n;
            if (progress)
                progress(written, total);
        }
    }
    // Closing completes the BLOB; only then may its id be stored in a row.
    session.check(isc_close_blob(status, &blob), status);
}

// Storage for the bound values, kept until the statement has run.
struct Bound
{
    // Kept here because var.sqldata points straight into these bytes.
    std::vector<QByteArray> texts;
    // Each cell is a separate heap block, so pointers into earlier cells stay valid while the
    // vector grows.
    std::vector<std::unique_ptr<char[]>> cells;
    // Null indicators; sized before binding so the references handed out are not moved by a
    // resize.
    std::vector<short> nulls;
};

char* cell(Bound& bound, size_t size)
{
    bound.cells.push_back(std::make_unique<char[]>(size));
    std::memset(bound.cells.back().get(), 0, size);
    return bound.cells.back().get();
}

// Fills one parameter descriptor from value, sending each type family as one engine type: text,
// INT64, DOUBLE or TIMESTAMP, whatever subtype was described. All storage comes from bound, so
// bound must outlive the execute call.
void bindValue(Session& session, XSQLVAR& var, short& nullFlag, const QVariant& value, Bound& bound,
               const FirebirdFile::BlobProgress& progress, const ISC_QUAD* written)
{
    // The low bit of sqltype marks nullability; it is stripped to choose the case and then always
    // set, so the engine reads sqlind.
    const short type = short(var.sqltype & ~1);
    var.sqltype = short(type | 1); // every parameter may be null
    var.sqlind = &nullFlag;
    nullFlag = 0;
    // A null value goes as null whatever the column type, except the two BLOB marker types, which
    // always reach the BLOB case.
    if (value.isNull() && value.typeId() != qMetaTypeId<FirebirdFile::BlobFromFile>() &&
        value.typeId() != qMetaTypeId<FirebirdFile::WrittenBlob>()) {
        nullFlag = -1;
        // Even a null gets an 8-byte zeroed cell, so sqldata is never null.
        var.sqldata = cell(bound, 8);
        return;
    }
    switch (type) {
    case SQL_TEXT:
    case SQL_VARYING: {
        // A QByteArray goes as its own bytes; every other value goes through its string form in
        // UTF-8.
        bound.texts.push_back(value.typeId() == QMetaType::QByteArray ? value.toByteArray()
                                                                      : value.toString().toUtf8());
        const QByteArray& text = bound.texts.back();
        // sqllen is a short, and 32765 bytes is the most one text parameter is allowed here.
        if (text.size() > 32765)
            throw PlatformError(QStringLiteral("Tekst parametru polecenia bazy danych jest za długi."));
        // Sent as fixed-length text of exactly its byte length, so no length prefix is needed.
        var.sqltype = SQL_TEXT | 1;
        var.sqllen = short(text.size());
        var.sqldata = const_cast<char*>(text.constData());
        return;
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
        // A scaled integer (NUMERIC or DECIMAL) stores the value times a power of ten, which this
        // binding does not compute, so it is refused.
        if (var.sqlscale != 0)
            throw PlatformError(QStringLiteral("Parametr liczbowy ze skalą nie jest obsługiwany."));
        bool ok = false;
        // toLongLong fails for anything that is not a whole number, and the call throws instead of
        // binding 0.
        const qint64 number = value.toLongLong(&ok);
        if (!ok)
            throw PlatformError(QStringLiteral("Parametr polecenia bazy danych nie jest liczbą całkowitą."));
        // Every integer goes as INT64 and the engine converts it to the column, so a SMALLINT
        // parameter gets the same 8-byte cell.
        var.sqltype = SQL_INT64 | 1;
        var.sqllen = sizeof(ISC_INT64);
        var.sqldata = cell(bound, sizeof(ISC_INT64));
        const ISC_INT64 stored = number;
        std::memcpy(var.sqldata, &stored, sizeof stored);
        return;
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        var.sqltype = SQL_DOUBLE | 1;
        var.sqllen = sizeof(double);
        var.sqldata = cell(bound, sizeof(double));
        const double number = value.toDouble();
        std::memcpy(var.sqldata, &number, sizeof number);
        return;
    }
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: {
        // Dates and times all go as a full timestamp built from the fields the QDateTime shows.
        const QDateTime when = value.toDateTime();
        struct tm parts = {};
        parts.tm_year = when.date().year() - 1900;
        parts.tm_mon = when.date().month() - 1;
        parts.tm_mday = when.date().day();
        parts.tm_hour = when.time().hour();
        parts.tm_min = when.time().minute();
        parts.tm_sec = when.time().second();
        var.sqltype = SQL_TIMESTAMP | 1;
        var.sqllen = sizeof(ISC_TIMESTAMP);
        var.sqldata = cell(bound, sizeof(ISC_TIMESTAMP));
        auto* stamp = reinterpret_cast<ISC_TIMESTAMP*>(var.sqldata);
        isc_encode_timestamp(&parts, stamp);
        // The time part counts tenths of milliseconds and isc_encode_timestamp leaves out the
        // fraction, so milliseconds are added times ten: 12:00:00.250 adds 2500.
        stamp->timestamp_time += ISC_TIME(when.time().msec()) * 10;
        return;
    }
    case SQL_BLOB: {
        var.sqllen = sizeof(ISC_QUAD);
        var.sqldata = cell(bound, sizeof(ISC_QUAD));
        auto* id = reinterpret_cast<ISC_QUAD*>(var.sqldata);
        // WrittenBlob takes the id of the BLOB the streaming thread already wrote; with no such id
        // the call throws.
        if (value.typeId() == qMetaTypeId<FirebirdFile::WrittenBlob>()) {
            if (!written)
                throw PlatformError(QStringLiteral("Polecenie bazy danych odwołuje się do niezapisanego pola BLOB."));
            *id = *written;
        } else if (value.typeId() == qMetaTypeId<FirebirdFile::BlobFromFile>()) {
            const QString file = value.value<FirebirdFile::BlobFromFile>().path;
            writeBlob(session, id, QByteArray(), &file, progress);
        } else {
            // Any other value is written to a BLOB at once, in the same transaction, before the
            // statement runs.
            writeBlob(session, id,
                      value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8(),
                      nullptr, progress);
        }
        return;
    }
    default:
        // Any other described type is refused, with its type number in the message.
        throw PlatformError(QStringLiteral("Nieobsługiwany typ parametru polecenia bazy danych (%1).").arg(type));
    }
}

// Reads an integer column at its described width; a null or a non-integer column reads as 0, the
// same as a stored 0.
qint64 integerAt(const XSQLVAR& var)
{
    if (var.sqlind && *var.sqlind < 0)
        return 0;
    switch (var.sqltype & ~1) {
    case SQL_SHORT:
        return *reinterpret_cast<const short*>(var.sqldata);
    case SQL_LONG:
        return *reinterpret_cast<const ISC_LONG*>(var.sqldata);
    case SQL_INT64:
        return *reinterpret_cast<const ISC_INT64*>(var.sqldata);
    default:
        return 0;
    }
}

} // namespace

namespace {

// Runs one statement in the session's transaction and commits it; see executeStreamed().
qint64 executeAndCommit(Session& session, const QString& statement, const QVariantList& values,
                        const FirebirdFile::BlobProgress& progress, const ISC_QUAD* written)
{
    ISC_STATUS_ARRAY status{};
    // Room for one output column at first; more are described if the statement returns them.
    auto [output, input] = prepareStatement(session, statement, values.size(), 1);

    Bound bound;
    // One indicator per value (at least one), then one per output column; the output indicators
    // start at index values.size().
    bound.nulls.resize(size_t(std::max<qsizetype>(values.size(), 1)) + size_t(output->sqld));
    for (int i = 0; i < input->sqld; ++i)
        bindValue(session, input->sqlvar[i], bound.nulls[size_t(i)], values.at(i), bound, progress, written);

    // Output columns as the engine describes them; only the first one is read.
    for (int i = 0; i < output->sqld; ++i) {
        XSQLVAR& var = output->sqlvar[i];
        // At least 8 bytes plus 2 for a VARYING length prefix, so any integer or short text fits
        // the cell.
        var.sqldata = cell(bound, size_t(std::max<short>(var.sqllen, 8)) + 2);
        var.sqlind = &bound.nulls[size_t(values.size()) + size_t(i)];
    }
    // execute2 runs the statement and fetches its single output row in the same call, which is how
    // RETURNING values arrive.
    session.check(isc_dsql_execute2(status, &session.transaction, &session.statement, SQLDA_VERSION1, input.get(),
                                    output->sqld > 0 ? output.get() : nullptr),
                  status);
    // Only the first column is returned, read as an integer; a text column reads as 0.
    const qint64 first = output->sqld > 0 ? integerAt(output->sqlvar[0]) : 0;
    session.check(isc_dsql_free_statement(status, &session.statement, DSQL_drop), status);
    // Zeroed after each release by hand so Session's destructor does not release them again.
    session.statement = 0;
    session.check(isc_commit_transaction(status, &session.transaction), status);
    session.transaction = 0;
    return first;
}

// Attaches and starts a default transaction; if either fails, the Session holds whatever was
// obtained and releases it.
void attachAndStart(Session& session, const QString& path, const QString& user, const QString& password)
{
    FirebirdFile::prepareEmbedded();
    const ParameterBlock block = loginBlock(user, password);
    const QByteArray fileName = path.toUtf8();
    ISC_STATUS_ARRAY status{};
    session.check(isc_attach_database(status, 0, fileName.constData(), &session.db, short(block.bytes().size()),
                                      block.bytes().constData()),
                  status);
    session.check(isc_start_transaction(status, &session.transaction, 1, &session.db, 0, nullptr), status);
}

} // namespace

qint64 FirebirdFile::executeStreamed(const QString& path, const QString& user, const QString& password,
                                     const QString& statement, const QVariantList& values, const BlobProgress& progress)
{
    // The Session is local, so any throw rolls back and detaches before the error leaves.
    Session session;
    attachAndStart(session, path, user, password);
    return executeAndCommit(session, statement, values, progress, nullptr);
}

// The bytes go from write() to the thread through a queue of buffers that are used again;
// the queue's limit is what the BLOB may lag behind the writer. A write is queued in
// buffers of at most a chunk, so that the buffers kept for use again hold no more than
// the queue does, whatever size the writes come in.
struct FirebirdFile::StreamedBlob::State
{
    // At most 2097152 bytes (2 MiB) may wait in the queue before write() blocks.
    static constexpr qint64 queueLimit = 2 << 20;
    // 256 KiB per queued buffer, so a full queue holds eight buffers.
    static constexpr qint64 chunkSize = 256 << 10;

    // Read by the thread when it starts.
    QString path;
    QString user;
    QString password;

    std::mutex mutex;
    std::condition_variable changed;
    // Filled by write() and drained by run(); queued is the byte total held in it.
    std::deque<std::vector<char>> queue;
    // Buffers run() has written, taken again by write() so their capacity is reused.
    std::vector<std::vector<char>> spare;
    qint64 queued = 0;
    bool ended = false;   // finish() was called: the queue is all there is
    bool aborted = false; // the owner goes without finishing
    bool done = false;    // the thread has nothing more to do
    bool failed = false;
    QString error;
    // Set by finish() before ended becomes true; run() reads them only after it sees ended with an
    // empty queue.
    QString statement;
    QVariantList values;
    qint64 result = 0;

    std::thread thread;
};

FirebirdFile::StreamedBlob::StreamedBlob(const QString& path, const QString& user, const QString& password)
    : d(std::make_unique<State>())
{
    d->path = path;
    d->user = user;
    d->password = password;
    // The thread starts only once path, user and password are stored, since run() reads them at
    // once.
    d->thread = std::thread([this] { run(); });
}

// Setting aborted makes run() stop at its next wait; join then waits for its Session to roll back
// and detach. A thread already done is simply joined.
FirebirdFile::StreamedBlob::~StreamedBlob()
{
    {
        std::lock_guard lock(d->mutex);
        d->aborted = true;
    }
    d->changed.notify_all();
    d->thread.join();
}

bool FirebirdFile::StreamedBlob::write(const char* data, qint64 size)
{
    // An empty write queues nothing and reports whether the thread has failed.
    if (size <= 0)
        return !failed();
    // A large write is split into chunks: 600 KiB goes as 256, 256 and 88 KiB, each waiting for
    // room on its own.
    for (qint64 done = 0; done < size;) {
        const qint64 chunk = std::min(size - done, State::chunkSize);
        std::vector<char> buffer;
        {
            std::unique_lock lock(d->mutex);
            // Waits until the chunk fits under queueLimit or the thread has stopped; once done is
            // set no byte will be read again, so the write reports false.
            d->changed.wait(lock, [this, chunk] { return d->queued + chunk <= State::queueLimit || d->done; });
            if (d->done)
                return false;
            if (!d->spare.empty()) {
                buffer = std::move(d->spare.back());
                d->spare.pop_back();
            }
        }
        // reserve keeps a fresh buffer at full chunk capacity, so later reuse never has to grow
        // it.
        buffer.reserve(size_t(State::chunkSize));
        // The copy is made outside the lock, so the thread can keep writing segments meanwhile.
        buffer.assign(data + done, data + done + chunk);
        {
            std::lock_guard lock(d->mutex);
            d->queued += chunk;
            d->queue.push_back(std::move(buffer));
        }
        d->changed.notify_all();
        done += chunk;
    }
    return true;
}

QString FirebirdFile::StreamedBlob::errorText() const
{
    std::lock_guard lock(d->mutex);
    return d->error;
}

bool FirebirdFile::StreamedBlob::failed() const
{
    std::lock_guard lock(d->mutex);
    return d->failed;
}

// Hands the statement to the thread and waits for it; a second call, or a call after the thread
// stopped, only waits and reports.
qint64 FirebirdFile::StreamedBlob::finish(const QString& statement, const QVariantList& values)
{
    std::unique_lock lock(d->mutex);
    if (!d->ended && !d->done) {
        d->statement = statement;
        d->values = values;
        d->ended = true;
        d->changed.notify_all();
    }
    // done is set only after run() has committed or failed, so the result and error read below are
    // final.
    d->changed.wait(lock, [this] { return d->done; });
    if (d->failed)
        throw PlatformError(d->error);
    // Done without ended and without an error means the thread stopped through aborted, not
    // through finish().
    if (!d->ended)
        throw PlatformError(QStringLiteral("Zapis pola BLOB został przerwany."));
    return d->result;
}

// Runs on the object's own thread: attaches, opens one BLOB, writes queued chunks as they arrive,
// and after finish() closes the BLOB and runs the statement with its id. Every caught outcome
// reaches the block that sets done, which wakes write() and finish().
void FirebirdFile::StreamedBlob::run()
{
    qint64 result = 0;
    QString error;
    bool finished = false;
    try {
        Session session;
        attachAndStart(session, d->path, d->user, d->password);
        ISC_STATUS_ARRAY status{};
        isc_blob_handle blob = 0;
        ISC_QUAD id{};
        // The BLOB is created right after attaching, before the first chunk is taken.
        session.check(isc_create_blob2(status, &session.db, &session.transaction, &blob, &id, 0, nullptr), status);
        // A BLOB left open when the work stops is cancelled before its transaction goes.
        struct OpenBlob
        {
            isc_blob_handle& handle;
            ~OpenBlob()
            {
                ISC_STATUS_ARRAY ignored{};
                if (handle)
                    isc_cancel_blob(ignored, &handle);
            }
        } openBlob{blob};

        for (;;) {
            std::vector<char> bytes;
            {
                std::unique_lock lock(d->mutex);
                // aborted wins over a pending queue: the bytes left are dropped and the Session
                // rolls back.
                d->changed.wait(lock, [this] { return !d->queue.empty() || d->ended || d->aborted; });
                if (d->aborted)
                    break;
                // ended with an empty queue means every written byte is now in the BLOB.
                if (d->queue.empty()) {
                    finished = true;
                    break;
                }
                bytes = std::move(d->queue.front());
                d->queue.pop_front();
            }
            // Segments are written outside the lock, so write() can queue the next chunk
            // meanwhile.
            putSegments(blob, bytes.data(), qsizetype(bytes.size()));
            {
                std::lock_guard lock(d->mutex);
                d->queued -= qint64(bytes.size());
                // The written buffer goes to spare, and queued drops by its size, which may wake a
                // waiting write().
                d->spare.push_back(std::move(bytes));
            }
            d->changed.notify_all();
        }
        if (finished) {
            // The BLOB is closed before the statement runs so its id can be stored in the row.
            session.check(isc_close_blob(status, &blob), status);
            // The BLOB and the row share one transaction: executeAndCommit commits both, and any
            // failure rolls both back through the Session.
            result = executeAndCommit(session, d->statement, d->values, {}, &id);
        }
    } catch (const PlatformError& failure) {
        error = failure.text();
    } catch (const std::exception& failure) {
        error = QString::fromLocal8Bit(failure.what());
    }
    {
        std::lock_guard lock(d->mutex);
        d->done = true;
        d->failed = !error.isEmpty();
        d->error = error;
        d->result = result;
        // Pending and spare buffers are freed at once; write() returns false once done is set, so
        // none of them is used again.
        d->queue.clear();
        d->spare.clear();
        d->queued = 0;
    }
    d->changed.notify_all();
}

struct FirebirdFile::RowReader::State
{
    // The attachment lasts for the reader's life; a transaction and statement are opened for each
    // select.
    Session session;
};

namespace {
void selectIn(Session& session, const QString& statement, const QList<qint64>& parameters,
              const std::function<bool(const std::vector<FirebirdFile::Column>& row)>& row);
} // namespace

FirebirdFile::RowReader::RowReader(const QString& path, const QString& user, const QString& password)
    : d(std::make_unique<State>())
{
    prepareEmbedded();
    const ParameterBlock block = loginBlock(user, password);
    const QByteArray fileName = path.toUtf8();
    ISC_STATUS_ARRAY status{};
    // Only attaches; each select starts its own transaction.
    d->session.check(isc_attach_database(status, 0, fileName.constData(), &d->session.db, short(block.bytes().size()),
                                         block.bytes().constData()),
                     status);
}

// Destroying State destroys the Session, which detaches.
FirebirdFile::RowReader::~RowReader() = default;

void FirebirdFile::RowReader::select(const QString& statement, const QList<qint64>& parameters,
                                     const std::function<bool(const std::vector<Column>& row)>& row)
{
    Session& session = d->session;
    try {
        selectIn(session, statement, parameters, row);
    } catch (...) {
        ISC_STATUS_ARRAY ignored{};
        if (session.statement)
            isc_dsql_free_statement(ignored, &session.statement, DSQL_drop);
        if (session.transaction)
            isc_rollback_transaction(ignored, &session.transaction);
        session.statement = 0;
        session.transaction = 0;
        throw;
    }
}

namespace {

void selectIn(Session& session, const QString& statement, const QList<qint64>& parameters,
              const std::function<bool(const std::vector<FirebirdFile::Column>& row)>& row)
{
    using Column = FirebirdFile::Column;
    ISC_STATUS_ARRAY status{};
    // Read only, and seeing what is committed: nothing is held back for it.
    static const char readCommitted[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                         isc_tpb_nowait};
    session.check(
        isc_start_transaction(status, &session.transaction, 1, &session.db, short(sizeof readCommitted), readCommitted),
        status);
    // Room for eight columns at first.
    auto [output, input] = prepareStatement(session, statement, parameters.size(), 8);
    // The parameters are copied into a vector the descriptors point into; it must outlive the
    // execute below.
    std::vector<ISC_INT64> values(parameters.begin(), parameters.end());
    std::vector<short> inputNulls(size_t(std::max<qsizetype>(parameters.size(), 1)), 0);
    for (int i = 0; i < input->sqld; ++i) {
        XSQLVAR& var = input->sqlvar[i];
        // Every parameter is sent as a non-null INT64, whatever type was described.
        var.sqltype = SQL_INT64 | 1;
        var.sqlscale = 0;
        var.sqllen = sizeof(ISC_INT64);
        var.sqldata = reinterpret_cast<char*>(&values[size_t(i)]);
        var.sqlind = &inputNulls[size_t(i)];
    }

    std::vector<std::vector<char>> cells(size_t(output->sqld));
    std::vector<short> nulls(size_t(output->sqld), 0);
    for (int i = 0; i < output->sqld; ++i) {
        XSQLVAR& var = output->sqlvar[i];
        const int type = var.sqltype & ~1;
        // Only integer and text columns are accepted; any other throws before executing, naming
        // the type number.
        if (type != SQL_SHORT && type != SQL_LONG && type != SQL_INT64 && type != SQL_VARYING && type != SQL_TEXT)
            throw PlatformError(
                QStringLiteral("Nieobsługiwany typ kolumny wyniku polecenia bazy danych (%1).").arg(type));
        // sqllen plus the two-byte prefix a VARYING value starts with, plus 8 more bytes: a
        // VARCHAR(10) in UTF8, described as 40 bytes, gets a 50-byte cell.
        cells[size_t(i)].resize(size_t(var.sqllen) + sizeof(short) + 8);
        var.sqldata = cells[size_t(i)].data();
        var.sqlind = &nulls[size_t(i)];
    }
    // The input area is passed only when the statement has parameters.
    session.check(isc_dsql_execute(status, &session.transaction, &session.statement, SQLDA_VERSION1,
                                   input->sqld > 0 ? input.get() : nullptr),
                  status);
    // One Column vector serves every row, and its pointers refer to cells the next fetch
    // overwrites, so row() must copy whatever it keeps.
    std::vector<Column> columns(size_t(output->sqld));
    for (;;) {
        const ISC_STATUS fetched = isc_dsql_fetch(status, &session.statement, SQLDA_VERSION1, output.get());
        // Status 100 from fetch means there are no more rows.
        if (fetched == 100)
            break;
        session.check(fetched, status);
        for (int i = 0; i < output->sqld; ++i) {
            const XSQLVAR& var = output->sqlvar[i];
            Column& column = columns[size_t(i)];
            column = Column();
            column.null = var.sqlind && *var.sqlind < 0;
            if (column.null)
                continue;
            switch (var.sqltype & ~1) {
            case SQL_VARYING: {
                short length;
                // A VARYING cell is a two-byte length followed by the bytes; memcpy reads the
                // length without assuming alignment.
                std::memcpy(&length, var.sqldata, sizeof length);
                column.bytes = var.sqldata + sizeof(short);
                column.size = length;
                break;
            }
            case SQL_TEXT:
                column.bytes = var.sqldata;
                // Fixed text comes padded to its described length, and all of it is handed on.
                column.size = var.sqllen;
                break;
            default:
                column.integer = integerAt(var);
            }
        }
        // When row() returns false, reading stops; the statement is still freed and the
        // transaction committed.
        if (!row(columns))
            break;
    }
    session.check(isc_dsql_free_statement(status, &session.statement, DSQL_drop), status);
    session.statement = 0;
    session.check(isc_commit_transaction(status, &session.transaction), status);
    session.transaction = 0;
}

} // namespace
