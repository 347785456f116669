// The main window's settings: loading them, the settings page and its tool bar.
#include "shell/widgets/Tmain.h"

#include "model/AppState.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "store/SettingsRecord.h"
#include "store/TDataModule1.h"
#include "store/widgets/RecordBinding.h"
#include "store/widgets/SettingsPage.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

void Tmain::buildSettingsControls()
{
    config_query = new SettingsRecord(m_dialogs, this);
    config_query->setObjectName(QStringLiteral("config_query"));
    settingsPage = new SettingsPage(TabSheet1, TabSheet2, *config_query, this);
    settingsPage->setObjectName(QStringLiteral("settingsPage"));

    connect(config_query, &SettingsRecord::editingStarted, this, [this] {
        if (!save_config_btn->isEnabled())
            save_config_btn->setEnabled(true);
    });
    // Only the user's clicks run the handlers: selecting the methods in force when the
    // page is entered changes nothing that needs saving.
    for (QRadioButton* button : {settingsPage->RadioButton1, settingsPage->RadioButton2, settingsPage->RadioButton3,
                                 settingsPage->RadioButton7})
        connect(button, &QRadioButton::clicked, this, &Tmain::RadioButton1Click);
    for (QRadioButton* button : {settingsPage->RadioButton4, settingsPage->RadioButton5, settingsPage->RadioButton6})
        connect(button, &QRadioButton::clicked, this, &Tmain::RadioButton4Click);
    connect(settingsPage->delete_database_btn, &QPushButton::clicked, this, &Tmain::delete_database_btnClick);
}

void Tmain::load_config()
{
    config_query->load(m_state.settings);
}

void Tmain::rPageControlEx1Change(QObject*)
{
    QWidget* const page = rPageControlEx1->currentWidget();
    if (page == archiwum_ts) {
        reopenArchiveQuery();
    } else if (page == konfiguracja_ts) {
        // The choices show the methods in force, which after a fallback differ from the row.
        settingsPage->showMethods(m_state.settings.g_mail_method, m_state.settings.g_sms_method);
        settingsPage->dsConfig->fill();
    }
}

void Tmain::RadioButton1Click()
{
    settingsPage->showSelectedMailMethod();
    save_config_btn->setEnabled(true);
}

void Tmain::RadioButton4Click()
{
    settingsPage->showSelectedSmsMethod();
    save_config_btn->setEnabled(true);
}

void Tmain::save_config_btnClick()
{
    if (!config_query->isActive()) {
        m_dialogs.message(QStringLiteral("Nie można zapisać ustawień: baza danych programu jest niedostępna. "
                                         "Szczegóły błędu podano przy uruchamianiu programu."));
        return;
    }
    // A refused row has been explained to the user and stays in editing.
    if (!config_query->save(settingsPage->selectedMailMethod(), settingsPage->selectedSmsMethod()))
        return;
    save_config_btn->setEnabled(false);
    load_config();
}

void Tmain::delete_database_btnClick()
{
    if (!m_dialogs.question(QStringLiteral("Czy na pewno usunąć bazę danych? Program zostanie zamknięty. "
                                           "Przy ponownym otwarciu zostanie utworzona pusta baza danych.")))
        return;
    if (!DataModule1)
        return;
    try {
        DataModule1->executeDropDatabaseScript();
    } catch (const SilentAbort&) {
        // The data module has logged the failure and shown the log; the program stays.
        return;
    }
    requestTermination();
}

// Still empty: the settings import and export fill these.
void Tmain::ToolButton4Click() {}

void Tmain::ToolButton5Click() {}
