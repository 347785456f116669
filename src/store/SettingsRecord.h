#pragma once

#include "model/MailMethod.h"
#include "model/SmsMethod.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

struct Settings;
class Dialogs;
class TDataModule1;

// The settings record: the current row of config_query ("select * from config") with its
// state (browse, edit, insert), its old and new values and the hooks that keep the row
// consistent when it is posted. It reads through default_trans and writes through
// default_write_trans of the data module. load() copies the row into the g_ variables.
//
// Values are QVariant: an invalid QVariant is null, texts are QString (text BLOBs too),
// numbers are int. Database errors are raised as PlatformError.
class SettingsRecord : public QObject
{
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Edit, Insert };

    // The attachment limit of the default row, and of a row whose limit is not set.
    static constexpr qint32 defaultMaxAttachmentSize = 15000000;

    explicit SettingsRecord(Dialogs& dialogs, QObject* parent = nullptr);

    void setDataModule(TDataModule1* dataModule) { m_dataModule = dataModule; }
    TDataModule1* dataModule() const { return m_dataModule; }

    // The columns of CONFIG in their physical order.
    static const QStringList& columnNames();
    static bool isNumberColumn(const QString& column);
    // The most characters a VARCHAR column holds; 0 for numbers and text BLOBs.
    static int maxLength(const QString& column);

    State state() const { return m_state; }
    bool isActive() const { return m_state != State::Inactive; }
    bool isEditing() const { return m_state == State::Edit || m_state == State::Insert; }
    // Open and without a row.
    bool isEmpty() const { return isActive() && !m_hasRow; }

    // Reads the first row of CONFIG; the record is then browsing it (or no row).
    void open();
    // Drops the row and any pending change; nothing is written.
    void close();
    // Edit the row; on a record without a row this inserts one. Runs config_queryAfterEdit.
    void edit();
    // A new row with every column null; runs config_queryAfterEdit (after insert).
    void insert();
    // Writes the row being edited or inserted: config_queryBeforePost, the write,
    // config_queryAfterPost. On failure the row stays in editing. SilentAbort when the
    // before-post hook refused the row (it has told the user why).
    void post();
    // Drops the pending change and goes back to the stored row.
    void cancel();

    QVariant value(const QString& column) const;
    // The value as stored before the pending change (null for a row being inserted).
    QVariant oldValue(const QString& column) const;
    // The value as text, empty for null.
    QString text(const QString& column) const;
    // The e-mail subject template as the record holds it now, an unsaved edit included.
    QString mailSubject() const;
    // Sets a value; a browsing record enters editing first, as a data-aware control does.
    // Numbers may be given as text: empty or not a whole number gives null.
    void setValue(const QString& column, const QVariant& value);

    // The hooks of config_query.
    // After insert and after edit: a row without an SMTP server gets start TLS off, and
    // editingStarted() tells the settings page that there is something to save.
    void config_queryAfterEdit();
    // Enciphers a changed SMTP password with the stored-data cipher and turns the three
    // yes/no columns into "T" or "F". Refuses (message, SilentAbort) a password whose
    // ciphertext would not fit its column.
    void config_queryBeforePost();
    // Commits the write transaction when the posted row holds an SMTP password.
    void config_queryAfterPost();

    // The settings load (Tmain.load_config): schema upgrade, the default row in an empty
    // table, the method codes with the maker's settings of the update information file,
    // then every other column into its g_ variable. A failed upgrade raises SilentAbort,
    // a database that cannot be attached PlatformError.
    void load(Settings& state);

    // The save of the settings page: edits (or inserts) the row unless it is being
    // edited, writes the two method codes (none leaves a code as it is), posts and commits.
    // False when the row was refused; the user has been told and the row stays in editing.
    bool save(std::optional<MailMethod> mailMethod = {}, std::optional<SmsMethod> smsMethod = {});

    // The texts of the default row.
    static QString defaultMailTemplate();
    static QString defaultSmsTemplate();
    static QString defaultMailSubject();
    static QString defaultPassOutsideTemplate();

signals:
    // The row has entered editing or inserting: the save button is to be enabled.
    void editingStarted();
    // Values or state changed; controls showing the row follow it.
    void dataChanged();

private:
    class ChangeBatch;

    TDataModule1& module() const;
    void enterEditing(State state);
    void markChanged();
    void writeRow();
    static QVariant normalised(const QString& column, const QVariant& value);

    Dialogs& m_dialogs;
    TDataModule1* m_dataModule = nullptr;
    State m_state = State::Inactive;
    bool m_hasRow = false;
    QVariantMap m_values;
    QVariantMap m_oldValues;
    int m_batchDepth = 0;
    bool m_changePending = false;
};
