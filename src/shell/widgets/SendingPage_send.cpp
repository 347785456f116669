// The sending page's send button: the sending page's values go to the send operation.
#include "shell/widgets/SendingPage.h"

#include "delivery/DeliveryServices.h"
#include "delivery/SendOperation.h"
#include "delivery/SessionSendPackage.h"
#include "model/AppState.h"
#include "package/PackageSession.h"
#include "platform/Dialogs.h"
#include "shell/widgets/Application.h"
#include "shell/widgets/MemoReport.h"
#include "shell/widgets/WorkLock.h"
#include "store/SettingsRecord.h"
#include "store/TDataModule1.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QTreeWidget>

QList<QWidget*> SendingPage::workControls() const
{
    const QList<QWidget*> own{send_btn,
                              preview_btn,
                              ToolBar1,
                              Button1,
                              Button2,
                              PNGSpeedButton1,
                              ListView1,
                              file_location_edt,
                              choose_folder_btn,
                              refresh_file_name_btn,
                              encrypt_filenames_in_archive_chk,
                              no_similar_chars_chk,
                              use_special_chars_chk,
                              use_digits_chk,
                              pass_length_edtnum,
                              refresh_password_btn};
    return own + m_otherWorkControls;
}

void SendingPage::send_btnClick()
{
    // Without the database no shipment could be recorded.
    if (!m_databaseAvailable || !DataModule1 || !config_query || !m_services) {
        m_dialogs.message(TDataModule1::unavailableMessage(QStringLiteral("wysłać pliku")));
        return;
    }
    // One shipment at a time: the controls stay off until this one has ended, whichever way.
    if (m_working)
        return;
    const WorkLock lock(m_working, workControls());

    DeliveryServices& services = m_services->delivery();
    SessionSendPackage package(*m_package, [this](bool) { return buildPackage(); });
    SendInput input;
    input.fileTo = file_to_edt->text();
    input.passTo = pass_to_edt->text();
    input.cloud = save_file_to_cloud_chk->isChecked();
    input.hideNames = m_package->draft().hideNames;
    input.extraText = rMemoEx2->toPlainText();

    SendOperation operation({m_dialogs, *m_statusReport, *m_statusReport, package, services, services,
                             m_services->mailClient(), services, services});
    operation.run(input, m_state.settings, config_query->mailSubject());
}
