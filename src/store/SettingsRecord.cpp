/*
 * Keeps the single CONFIG row in memory as a record with inactive, browse, edit and insert states,
 * writes it back to the database, and loads its values into the program's Settings. Values are
 * keyed by upper-case column name in m_values, with m_oldValues as the copy last read or posted,
 * so post() updates only the columns that changed. The config_query hooks run at fixed points: on
 * entering editing, before the write and after it. ChangeBatch counts nested steps so that an
 * operation emits dataChanged() once, when its outermost batch ends. load() runs the database
 * update script, opens the row, creates a default row when there is none, and then fills Settings
 * from the row and from the update info file.
 */
#include "store/SettingsRecord.h"

#include "BuildConfig.h"
#include "model/Settings.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/TextTrim.h"
#include "store/SettingsColumns.h"
#include "store/TDataModule1.h"
#include "store/TextCiphers.h"
#include "store/UpdateInfoFile.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Throws when CONFIG has no column of that name, so setValue() and normalised() reject unknown
// names instead of storing them.
const SettingsColumn& requireColumn(const QString& name)
{
    const SettingsColumn* column = settingsColumn(name);
    if (!column)
        throw PlatformError(QStringLiteral("Tabela CONFIG nie ma kolumny %1.").arg(name));
    return *column;
}

const QString kPassword = QStringLiteral("MAIL_SMTP_PASSWORD");
const QString kStartTls = QStringLiteral("MAIL_START_TLS");
const QString kYes = QStringLiteral("T");
const QString kNo = QStringLiteral("F");

// Two nulls are equal and a null never equals a non-null, so clearing a column or filling an empty
// one counts as a change. Otherwise QVariant's own comparison decides.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

QString infoValue(const char* section, const char* key)
{
    return sprawdz_parametr(Paths::updateInfoPath(), QString(), QLatin1String(section), QLatin1String(key), false,
                            false);
}

} // namespace

// Collects the changes of one operation into a single dataChanged().
class SettingsRecord::ChangeBatch
{
public:
    // Nested batches only raise the depth. The outermost batch's destructor emits dataChanged()
    // once, and only if markChanged() was called inside it.
    explicit ChangeBatch(SettingsRecord& record) : m_record(record) { ++m_record.m_batchDepth; }
    ~ChangeBatch()
    {
        // The flag is cleared before the emit. A change made by a connected slot sets it again and
        // is signalled by that slot's own batch instead of being wiped.
        if (--m_record.m_batchDepth == 0 && m_record.m_changePending) {
            m_record.m_changePending = false;
            emit m_record.dataChanged();
        }
    }
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;

private:
    SettingsRecord& m_record;
};

SettingsRecord::SettingsRecord(Dialogs& dialogs, QObject* parent) : QObject(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("config_query"));
}

const QStringList& SettingsRecord::columnNames()
{
    // Built once, on first use, from the column table in physical order; writeRow() walks this
    // list to build its UPDATE.
    static const QStringList names = [] {
        QStringList list;
        for (const SettingsColumn& column : settingsColumns())
            list << QLatin1String(column.name);
        return list;
    }();
    return names;
}

bool SettingsRecord::isNumberColumn(const QString& column)
{
    const SettingsColumn* found = settingsColumn(column);
    return found && found->isNumber();
}

// Unknown columns give 0, as do number and text BLOB columns, whose length is 0.
int SettingsRecord::maxLength(const QString& column)
{
    const SettingsColumn* found = settingsColumn(column);
    return found ? found->length : 0;
}

// Every database access goes through here, so a record with no data module fails with
// PlatformError.
TDataModule1& SettingsRecord::module() const
{
    if (!m_dataModule)
        throw PlatformError(QStringLiteral("Brak modułu danych."));
    return *m_dataModule;
}

// Inside a ChangeBatch the signal waits for the batch to end; outside one it is emitted at once.
void SettingsRecord::markChanged()
{
    if (m_batchDepth > 0)
        m_changePending = true;
    else
        emit dataChanged();
}

// Brings a value to the form m_values keeps: null or invalid values become a null QVariant, number
// columns an int, and other columns a QString. For a number column, " 25 " becomes 25 and "abc"
// becomes null.
QVariant SettingsRecord::normalised(const QString& column, const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    if (requireColumn(column).isNumber()) {
        bool ok = false;
        const int number =
            value.typeId() == QMetaType::QString ? value.toString().trimmed().toInt(&ok) : value.toInt(&ok);
        return ok ? QVariant(number) : QVariant();
    }
    // Text BLOBs arrive as the connection's UTF-8 bytes.
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

void SettingsRecord::open()
{
    // An open record is left as it is, so a second open() does not discard edits.
    if (isActive())
        return;
    QSqlQuery query(module().default_trans());
    query.setForwardOnly(true);
    if (!query.exec(TDataModule1::queryStatement(QStringLiteral("config_query"))))
        throw PlatformError(TDataModule1::errorText(query.lastError()));

    ChangeBatch batch(*this);
    m_values.clear();
    // Only the first row is read. With no row, m_values stays empty and m_hasRow false, which
    // edit() then treats as an insert.
    m_hasRow = query.next();
    if (m_hasRow) {
        const QSqlRecord row = query.record();
        for (int i = 0; i < row.count(); ++i) {
            // Field names are trimmed and upper-cased to match the keys that value() looks up;
            // result columns the table lacks are ignored.
            const QString column = row.fieldName(i).trimmed().toUpper();
            if (settingsColumn(column))
                m_values.insert(column, normalised(column, query.value(i)));
        }
    }
    // The values just read become the baseline that post() compares against to find changed
    // columns.
    m_oldValues = m_values;
    m_state = State::Browse;
    markChanged();
}

void SettingsRecord::close()
{
    ChangeBatch batch(*this);
    m_values.clear();
    m_oldValues.clear();
    m_hasRow = false;
    m_state = State::Inactive;
    markChanged();
}

void SettingsRecord::enterEditing(State state)
{
    if (!isActive())
        throw PlatformError(QStringLiteral("Ustawienia nie zostały wczytane z bazy danych."));
    ChangeBatch batch(*this);
    // An insert starts from empty values and an empty baseline, so every non-null column set
    // afterwards is written.
    if (state == State::Insert) {
        m_values.clear();
        m_oldValues.clear();
    }
    m_state = state;
    markChanged();
    // The after-edit hook runs on every entry into editing, once the new state is set.
    config_queryAfterEdit();
}

void SettingsRecord::edit()
{
    if (isEditing())
        return;
    // With no row read, editing becomes an insert.
    enterEditing(m_hasRow ? State::Edit : State::Insert);
}

void SettingsRecord::insert()
{
    // A record already being edited is posted first. If that post throws, no insert starts.
    if (isEditing())
        post();
    enterEditing(State::Insert);
}

void SettingsRecord::cancel()
{
    if (!isEditing())
        return;
    ChangeBatch batch(*this);
    // Cancelling restores the baseline. Without a row there is nothing to restore, so both maps
    // are emptied.
    if (m_hasRow) {
        m_values = m_oldValues;
    } else {
        m_values.clear();
        m_oldValues.clear();
    }
    m_state = State::Browse;
    markChanged();
}

QVariant SettingsRecord::value(const QString& column) const
{
    return m_values.value(column.toUpper());
}

QVariant SettingsRecord::oldValue(const QString& column) const
{
    // During an insert there is no old row, so every old value reads as null.
    return m_state == State::Insert ? QVariant() : m_oldValues.value(column.toUpper());
}

QString SettingsRecord::text(const QString& column) const
{
    const QVariant v = value(column);
    if (v.isNull())
        return QString();
    // Ints are shown as decimal text and nulls as an empty string.
    return v.typeId() == QMetaType::Int ? QString::number(v.toInt()) : v.toString();
}

QString SettingsRecord::mailSubject() const
{
    return text(QStringLiteral("MAIL_SUBJECT"));
}

void SettingsRecord::setValue(const QString& column, const QVariant& value)
{
    // The table's own spelling keys the map, so "mail_from" and "MAIL_FROM" set the same entry; an
    // unknown name throws before anything changes.
    const QString name = QLatin1String(requireColumn(column).name);
    ChangeBatch batch(*this);
    // Setting a value starts editing implicitly, which means an insert when there is no row.
    if (!isEditing())
        edit();
    m_values.insert(name, normalised(name, value));
    markChanged();
}

void SettingsRecord::post()
{
    if (!isEditing())
        throw PlatformError(QStringLiteral("Ustawienia nie są edytowane."));
    ChangeBatch batch(*this);
    // Taken before the before-post hook enciphers the password or forces the flags, so a failed
    // write can restore exactly what the user had.
    const QVariantMap asEdited = m_values;
    config_queryBeforePost();

    // What a WIN1250 column can hold is what the row shows from now on.
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        if (!it.value().isNull() && it.value().typeId() == QMetaType::QString)
            it.value() = TDataModule1::bindableText(it.value().toString());

    try {
        writeRow();
    } catch (...) {
        // The row stays in editing as the user left it: a password enciphered by the
        // hook would otherwise be enciphered a second time by the next post.
        m_values = asEdited;
        markChanged();
        throw;
    }
    m_hasRow = true;
    m_oldValues = m_values;
    m_state = State::Browse;
    markChanged();
    config_queryAfterPost();
}

void SettingsRecord::writeRow()
{
    TDataModule1& dm = module();
    // Inserts every non-null value as a new row and stores the ID that insertRow() returns. The ID
    // column is passed in only when withKey is set.
    const auto insertAll = [&](bool withKey) {
        QVariantMap values;
        for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
            if (!it.value().isNull() && (withKey || it.key() != QLatin1String("ID")))
                values.insert(it.key(), it.value());
        const qint64 id = dm.insertRow(QStringLiteral("CONFIG"), values);
        m_values.insert(QStringLiteral("ID"), int(id));
    };

    // A new row is inserted without its ID column, and the ID insertRow() returns is kept.
    if (m_state == State::Insert) {
        insertAll(false);
        return;
    }

    QStringList assignments;
    QVariantList bound;
    // Only columns whose value differs from the baseline by sameValue() become SET clauses, in
    // physical order, and ID never does. Changing only MAIL_SMTP_PORT gives UPDATE CONFIG SET
    // "MAIL_SMTP_PORT" = ? WHERE "ID" = ?.
    for (const QString& column : columnNames()) {
        if (column == QLatin1String("ID") || sameValue(m_values.value(column), m_oldValues.value(column)))
            continue;
        assignments << QStringLiteral("\"%1\" = ?").arg(column);
        bound << m_values.value(column);
    }
    // With nothing changed, no statement runs and no write transaction is started.
    if (assignments.isEmpty())
        return;

    // The update runs in the write transaction without committing it; commits are left to
    // config_queryAfterPost() and save().
    dm.startWriteTransaction();
    QSqlQuery query(dm.default_write_trans());
    if (!query.prepare(
            QStringLiteral("UPDATE CONFIG SET %1 WHERE \"ID\" = ?").arg(assignments.join(QStringLiteral(", ")))))
        throw PlatformError(TDataModule1::errorText(query.lastError()));
    for (const QVariant& value : std::as_const(bound))
        query.addBindValue(value);
    // The key is bound last, to match the WHERE placeholder that follows all the SET placeholders.
    query.addBindValue(m_values.value(QStringLiteral("ID")));
    if (!query.exec())
        throw PlatformError(TDataModule1::errorText(query.lastError()));
    // A row that was never committed is gone when its transaction was rolled back (a
    // failed upgrade or drop); the user's settings are written again in full.
    if (query.numRowsAffected() == 0)
        insertAll(true);
}

// A record with no SMTP server has its start-TLS flag set to "F" each time editing begins.
// editingStarted is emitted in every case.
void SettingsRecord::config_queryAfterEdit()
{
    if (value(QStringLiteral("MAIL_SMTP_SERVER")).isNull()) {
        m_values.insert(kStartTls, kNo);
        markChanged();
    }
    emit editingStarted();
}

void SettingsRecord::config_queryBeforePost()
{
    const QVariant password = value(kPassword);
    // Only a new or changed, non-null password is enciphered. An unchanged one is the ciphertext
    // read from the database and is left as it is.
    if (!sameValue(password, oldValue(kPassword)) && !password.isNull()) {
        TextCiphers ciphers;
        QString ciphertext;
        if (!ciphers.szyfrowanie(password.toString(), ciphertext))
            throw PlatformError(ciphers.lastErrorText());
        // The ciphertext's length is what must fit the column's 255 characters. When it does not,
        // the user is told, and SilentAbort stops the post; save() turns that into false.
        if (ciphertext.size() > maxLength(kPassword)) {
            m_dialogs.message(QStringLiteral("Hasło SMTP jest za długie i nie zmieści się w bazie danych. "
                                             "Wpisz krótsze hasło."));
            throw SilentAbort();
        }
        m_values.insert(kPassword, ciphertext);
        markChanged();
    }
    // Every Flag column not holding exactly "T", null included, is stored as "F", so the database
    // keeps only those two values.
    for (const SettingsColumn& column : settingsColumns()) {
        const QString name = QLatin1String(column.name);
        if (column.type == SettingsColumn::Type::Flag && value(name).toString() != kYes) {
            m_values.insert(name, kNo);
            markChanged();
        }
    }
}

void SettingsRecord::config_queryAfterPost()
{
    // Commits only when the row holds a password. A row without one stays in the open write
    // transaction until something else commits it.
    if (!value(kPassword).isNull() && module().writeTransactionActive())
        module().commitWriteTransaction();
}

bool SettingsRecord::save(std::optional<MailMethod> mailMethod, std::optional<SmsMethod> smsMethod)
{
    ChangeBatch batch(*this);
    if (!isEditing())
        edit();
    // Each method is written only when given; nullopt keeps the stored value.
    if (mailMethod)
        setValue(QStringLiteral("MAIL_METHOD"), int(*mailMethod));
    if (smsMethod)
        setValue(QStringLiteral("SMS_METHOD"), int(*smsMethod));
    try {
        post();
    } catch (const SilentAbort&) {
        return false;
    }
    // The after-post hook leaves a row without an SMTP password uncommitted; a save by
    // the user is made durable here all the same.
    module().commitWriteTransaction();
    return true;
}

QString SettingsRecord::defaultMailTemplate()
{
    // The lines are joined with CR LF, with no line end after the last one.
    return QStringList{
        QStringLiteral("W załączeniu zaszyfrowany plik. Hasło zostanie przesłane na {numer_telefonu}"),
        QStringLiteral("Zawartość pliku:"),
        QStringLiteral("{zawartość pliku}"),
        QStringLiteral("{opis pliku}"),
        QStringLiteral("{link do pliku}"),
        QStringLiteral("{link potwierdzający}"),
        QStringLiteral("Do wysłania użyto programu ze strony https://") + QStringLiteral(VELMORA_MAKER_HOST),
        QStringLiteral("Do odszyfrowania pliku można użyć bezpłatnego programu 7zip ze strony https://www.7-zip.org"),
    }
        .join(QStringLiteral("\r\n"));
}

QString SettingsRecord::defaultSmsTemplate()
{
    return QStringLiteral("Hasło do pliku {plik}: {hasło} wysłane przez program ") + QStringLiteral(VELMORA_WEB_DOMAIN);
}

QString SettingsRecord::defaultMailSubject()
{
    return QStringLiteral("Zaszyfrowany plik z programu ") + QStringLiteral(VELMORA_WEB_DOMAIN);
}

QString SettingsRecord::defaultPassOutsideTemplate()
{
    return QStringLiteral("(w celu uzyskania hasła należy się skontaktować z nadawcą tej wiadomości)");
}

void SettingsRecord::load(Settings& state)
{
    TDataModule1& dm = module();
    // The update script runs before open(), so the row is read in the current schema.
    dm.executeUpdateDatabaseScript();
    open();

    // A database without a CONFIG row gets one in a write transaction started here. Each column
    // with a defaultValue is set, and the rest stay null.
    if (isEmpty() && !isEditing()) {
        ChangeBatch batch(*this);
        dm.startWriteTransaction();
        insert();
        for (const SettingsColumn& column : settingsColumns())
            if (column.defaultValue)
                setValue(QLatin1String(column.name), column.defaultValue());
        // Not committed: the row holds no SMTP password. The next commit of the write
        // transaction makes it durable.
        post();
    }

    TextCiphers ciphers;
    MailSettings& mail = state.mail;
    const QVariant mailMethod = value(QStringLiteral("MAIL_METHOD"));
    // A null method reads as 0. Outlook, SimpleMapi and OwnSmtp are copied as they are, while
    // MakerSmtp also fills the vendor server settings, each deciphered from the update info file.
    // Any other value leaves the mail method unchanged.
    switch (MailMethod(mailMethod.isNull() ? 0 : mailMethod.toInt())) {
    case MailMethod::Outlook:
    case MailMethod::SimpleMapi:
    case MailMethod::OwnSmtp:
        mail.g_mail_method = MailMethod(mailMethod.toInt());
        break;
    case MailMethod::MakerSmtp:
        mail.g_mail_vendor_smtp_server = ciphers.decrypt_dynamic_iv(infoValue("mail", "mail_smtp_server"));
        mail.g_mail_vendor_smtp_user = ciphers.decrypt_dynamic_iv(infoValue("mail", "mail_smtp_user"));
        mail.g_mail_vendor_smtp_password = ciphers.decrypt_dynamic_iv(infoValue("mail", "mail_smtp_password"));
        mail.g_mail_vendor_smtp_port = ciphers.decrypt_dynamic_iv(infoValue("mail", "mail_smtp_port"));
        mail.g_mail_vendor_from = ciphers.decrypt_dynamic_iv(infoValue("mail", "mail_from"));
        mail.g_mail_vendor_replyto = ciphers.decrypt_dynamic_iv(infoValue("mail", "mail_replyto"));
        mail.g_mail_vendor_from_friendly_name =
            ciphers.decrypt_dynamic_iv(infoValue("mail", "mail_from_friendly_name"));
        mail.g_mail_method = MailMethod::MakerSmtp;
        break;
    default:
        break;
    }

    SmsSettings& sms = state.sms;
    const QVariant smsMethod = value(QStringLiteral("SMS_METHOD"));
    // For SMS, QrCode and OwnGateway are copied as they are. MakerGateway takes its API values
    // from the update info file and falls back to QrCode, telling the user, when the domain or
    // path is empty. Any other value changes nothing.
    switch (SmsMethod(smsMethod.isNull() ? 0 : smsMethod.toInt())) {
    case SmsMethod::QrCode:
    case SmsMethod::OwnGateway:
        sms.g_sms_method = SmsMethod(smsMethod.toInt());
        break;
    case SmsMethod::MakerGateway:
        sms.g_sms_method = SmsMethod::MakerGateway;
        // Kept sealed: the SMS sender opens them at each send.
        sms.g_sms_vendor_api_domain = infoValue("sms", "sms_api_domain");
        sms.g_sms_vendor_api_path = infoValue("sms", "sms_api_path");
        sms.g_sms_vendor_api_from = infoValue("sms", "sms_api_from");
        if (sms.g_sms_vendor_api_domain.isEmpty() || sms.g_sms_vendor_api_path.isEmpty()) {
            m_dialogs.message(QStringLiteral("Nie udało się pobrać ustawień do wysyłania wiadomości sms poprzez api. "
                                             "Wybrano metodę kodów QR"));
            sms.g_sms_method = SmsMethod::QrCode;
        }
        break;
    default:
        break;
    }

    // Copies each column into the Settings member its table row names; columns without a member
    // are skipped.
    for (const SettingsColumn& column : settingsColumns()) {
        const QString name = QLatin1String(column.name);
        const QVariant stored = value(name);
        if (const auto* member = std::get_if<SettingsColumn::Text>(&column.member)) {
            QString& target = (*member)(state);
            // A secret text is deciphered. A value that fails to decipher gives an empty text, and
            // the result passes through TextTrim::trimControls().
            if (column.secret) {
                QString plain;
                if (!ciphers.deszyfrowanie(text(name), plain))
                    plain.clear();
                target = TextTrim::trimControls(plain);
            } else if (!column.isNumber()) {
                // A plain text column is copied as shown by text(), so a null gives an empty
                // string.
                target = text(name);
            } else if (!stored.isNull()) {
                // A number kept as text, such as the port; a null leaves what was there.
                target = QString::number(stored.toInt());
            }
        } else if (const auto* member = std::get_if<SettingsColumn::YesNo>(&column.member)) {
            (*member)(state) = text(name) == kYes;
        } else if (const auto* member = std::get_if<SettingsColumn::Number>(&column.member)) {
            // The senders need a number; a value the user emptied means the default.
            (*member)(state) = stored.isNull() && column.defaultValue ? column.defaultValue().toInt() : stored.toInt();
        }
    }
}
