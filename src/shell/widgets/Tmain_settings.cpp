// The main window's settings: loading them, and the settings page it hosts.
#include "shell/widgets/Tmain.h"

#include "delivery/widgets/ArchivePage.h"
#include "model/AppState.h"
#include "store/SettingsRecord.h"
#include "store/widgets/SettingsPage.h"

#include <QTabWidget>

void Tmain::buildSettingsControls()
{
    config_query = new SettingsRecord(m_dialogs, this);
    config_query->setObjectName(QStringLiteral("config_query"));
    settingsPage = new SettingsPage(TabSheet1, TabSheet2, {save_config_btn, ToolButton4, ToolButton5}, *config_query,
                                    m_state.settings, m_dialogs, this);
    connect(settingsPage, &SettingsPage::databaseDeleted, this, &Tmain::requestTermination);
}

void Tmain::load_config()
{
    config_query->load(m_state.settings);
}

void Tmain::rPageControlEx1Change(QObject*)
{
    QWidget* const page = rPageControlEx1->currentWidget();
    if (page == archiwum_ts) {
        // Without the database there is nothing to list.
        if (m_databaseAvailable)
            archivePage->reopen();
    } else if (page == konfiguracja_ts)
        settingsPage->enter();
}
