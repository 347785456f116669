#pragma once

#include "model/MailMethod.h"
#include "model/SmsMethod.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <optional>

struct Settings;
struct SettingsColumn;
class Dialogs;
class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QVBoxLayout;
class QWidget;
class RecordBinding;
class SettingsRecord;

// The settings page: the controls of its two inner pages, bound to the settings record
// through dsConfig, and the handlers of its choices and of its tool bar (save, import,
// export, database deletion). The main window hosts it and builds the tool bar's buttons.
class SettingsPage : public QObject
{
    Q_OBJECT

public:
    // The buttons of the page's tool bar.
    struct Tools
    {
        QToolButton* save = nullptr;     // save_config_btn
        QToolButton* import = nullptr;   // ToolButton4
        QToolButton* exportTo = nullptr; // ToolButton5
    };

    // Fills basic (the "Podstawowa" page) and advanced (the "Zaawansowana" page). A save
    // loads the saved row into `settings`.
    SettingsPage(QWidget* basic, QWidget* advanced, const Tools& tools, SettingsRecord& record, Settings& settings,
                 Dialogs& dialogs, QObject* parent = nullptr);

    // The page was entered: the choices show the methods in force, which after a fallback
    // differ from the row, and the controls show the row.
    void enter();

    // The methods of the selected radio buttons; none when no button of the group is selected.
    std::optional<MailMethod> selectedMailMethod() const;
    std::optional<SmsMethod> selectedSmsMethod() const;

    // Selects the radio buttons of the two codes without running their click handlers and
    // shows the groups that go with them, the reply-to edit where the e-mail code puts it.
    void showMethods(MailMethod mailMethod, SmsMethod smsMethod);

    // What the e-mail radio buttons show when one of them was clicked: the server group for
    // "Serwer SMTP" with the reply-to edit in it, else the reply-to edit beside the choice.
    void showSelectedMailMethod();
    // The gateway group only for "SMS API".
    void showSelectedSmsMethod();

    // The reply-to edit (with its caption) inside the server group or directly in the
    // e-mail group.
    void putReplyToIntoServerGroup();
    void putReplyToIntoMailGroup();

signals:
    // The database file was dropped; the program is to end without questions.
    void databaseDeleted();

public slots:
    void RadioButton1Click();
    void RadioButton4Click();
    void save_config_btnClick();
    void delete_database_btnClick();
    // Import: the settings export file chosen by the user replaces the settings row; the
    // settings and the page are then reloaded from it, dropping any unsaved edit.
    void ToolButton4Click();
    // Export: the stored settings row to a file that the user names.
    void ToolButton5Click();

private:
    // True when the settings are in a database; otherwise the user is told that `what`
    // cannot be done.
    bool databaseFor(const QString& what);
    void connectHandlers();
    void bindControl(QWidget* basic, QWidget* advanced, const SettingsColumn& column);
    void buildBasic(QWidget* page);
    void buildAdvanced(QWidget* page);

    QGridLayout* m_serverLayout = nullptr;
    QVBoxLayout* m_mailReplyToSlot = nullptr;
    Tools m_tools;

    RecordBinding* dsConfig = nullptr;

    // "Podstawowa".
    QGroupBox* rGroupBox5 = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QRadioButton* RadioButton1 = nullptr; // never shown
    QRadioButton* RadioButton2 = nullptr; // never shown
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton7 = nullptr;
    QButtonGroup* mailMethods = nullptr;
    QGroupBox* RadioGroup2 = nullptr;
    QLineEdit* rDBEdit1 = nullptr;
    QLineEdit* rDBEdit2 = nullptr;
    QLineEdit* rDBEdit3 = nullptr;
    QLabel* rDBEdit3Caption = nullptr;
    QLineEdit* rDBEdit4 = nullptr;
    QLineEdit* rDBEdit5 = nullptr;
    QLineEdit* rDBEdit6 = nullptr;
    QLineEdit* rDBEdit7 = nullptr;
    QCheckBox* rDBCheckBox1 = nullptr;
    QCheckBox* rDBCheckBox3 = nullptr;

    QGroupBox* rGroupBox6 = nullptr;
    QGroupBox* rGroupBox13 = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    QRadioButton* RadioButton5 = nullptr;
    QRadioButton* RadioButton6 = nullptr;
    QButtonGroup* smsMethods = nullptr;
    QGroupBox* rGroupBox14 = nullptr;
    QLineEdit* rDBEdit9 = nullptr;
    QLineEdit* rDBEdit10 = nullptr;
    QLineEdit* rDBEdit11 = nullptr;
    QLabel* smsVariablesLabel = nullptr;

    QGroupBox* rGroupBox7 = nullptr;
    QLineEdit* rDBEdit8 = nullptr;
    QLineEdit* rDBEdit12 = nullptr;
    QPlainTextEdit* rDBMemo1 = nullptr;
    QLabel* mailVariablesLabel = nullptr;
    QPlainTextEdit* rDBMemo2 = nullptr;

    // "Zaawansowana".
    QGroupBox* rGroupBox16 = nullptr;
    QLineEdit* rDBEdit13 = nullptr;
    QGroupBox* rGroupBox15 = nullptr;
    QCheckBox* rDBCheckBox4 = nullptr;
    QPushButton* delete_database_btn = nullptr;
    SettingsRecord& m_record;
    Settings& m_settings;
    Dialogs& m_dialogs;
};
