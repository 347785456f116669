// The sending page's side of the archive page: a resent package becomes the current one.
#include "shell/widgets/SendingPage.h"

#include "delivery/ResendResult.h"
#include "model/AppState.h"
#include "package/PackageSession.h"
#include "package/widgets/FileListView.h"
#include "shell/widgets/MemoReport.h"

#include <QLineEdit>
#include <QTreeWidget>

void SendingPage::applyResend(const ResendResult& result)
{
    // The stored rows and pictures replace the list, design pictures included.
    fileList1 = result.files;
    FileListView::sync(ListView1, fileList1);
    formatlistview(ListView1);
    for (int index = 0; index < fileList1.rows.size() && index < ListView1->topLevelItemCount(); ++index)
        ListView1->topLevelItem(index)->setSelected(fileList1.rows.at(index).selected);
    if (fileList1.focusedIndex >= 0 && fileList1.focusedIndex < ListView1->topLevelItemCount())
        ListView1->setCurrentItem(ListView1->topLevelItem(fileList1.focusedIndex));

    // Not ready yet, so the location field's handler asks nothing.
    file_location_edt->setText(result.fileName);
    file_to_edt->setText(result.mailAddress);
    pass_to_edt->setText(result.phoneNumbers);
    m_package->restored(result.fileName, result.fileId, result.password, result.fileContent);
    show_password_chkClick();
    m_statusReport->addStatusLine(QStringLiteral("Plik z archiwum jest gotowy do ponownego wysłania"));
}
