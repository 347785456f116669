#pragma once

#include <QObject>
#include <QtGlobal>

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class QWidget;
class RecordBinding;
class SettingsRecord;

// The controls of the settings page's two inner pages, bound to the settings record
// through dsConfig. The main window owns the page and runs its handlers; the page only
// knows how to show the two method choices.
class SettingsPage : public QObject
{
    Q_OBJECT

public:
    // Fills basic (the "Podstawowa" page) and advanced (the "Zaawansowana" page).
    SettingsPage(QWidget* basic, QWidget* advanced, SettingsRecord& record, QObject* parent = nullptr);

    // The e-mail method of the selected radio button: 1 to 4, 0 when none is selected.
    qint16 selectedMailMethod() const;
    // The password method of the selected radio button: 1 to 3, 0 when none is selected.
    qint16 selectedSmsMethod() const;

    // Selects the radio buttons of the two codes without running their click handlers and
    // shows the groups that go with them, the reply-to edit where the e-mail code puts it.
    void showMethods(qint16 mailMethod, qint16 smsMethod);

    // What the e-mail radio buttons show when one of them was clicked: the server group for
    // "Serwer SMTP" with the reply-to edit in it, else the reply-to edit beside the choice.
    void showSelectedMailMethod();
    // The gateway group only for "SMS API".
    void showSelectedSmsMethod();

    // The reply-to edit (with its caption) inside the server group or directly in the
    // e-mail group.
    void putReplyToIntoServerGroup();
    void putReplyToIntoMailGroup();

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

private:
    void buildBasic(QWidget* page);
    void buildAdvanced(QWidget* page);

    QGridLayout* m_serverLayout = nullptr;
    QVBoxLayout* m_mailReplyToSlot = nullptr;
};
