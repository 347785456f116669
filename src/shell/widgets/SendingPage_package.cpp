// The sending page's package: the build from the file list, and the preview.
#include "shell/widgets/SendingPage.h"

#include "model/AppState.h"
#include "package/PackageBuilder.h"
#include "package/PackageSession.h"
#include "platform/Dialogs.h"
#include "platform/FileOpener.h"
#include "platform/ProgramEnd.h"
#include "shell/widgets/MemoReport.h"
#include "shell/widgets/WorkLock.h"
#include "store/FilesTable.h"
#include "store/TDataModule1.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>

namespace {

int primaryScreenWidth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size().width() : 0;
}

// A path that names no file opens nothing, quietly: the archive may be missing after a
// failed build, and the desktop's opener would answer that with an error window of its own.
// A file that no program takes is named in the status memo. Nothing opens once the program
// is being ended.
void openForUser(FileOpener& opener, const QString& path, StatusReport& status)
{
    if (ProgramEnd::requested())
        return;
    if (QFileInfo(path).isFile() && !opener.tryOpen(path))
        status.addStatusLine(FileOpener::failureLine(path));
}

} // namespace

bool SendingPage::buildPackage()
{
    // Without the database the package could not be recorded.
    if (!DataModule1 || !m_databaseAvailable) {
        m_dialogs.message(TDataModule1::unavailableMessage(QStringLiteral("przygotować pliku")));
        return false;
    }
    FilesTable files(*DataModule1);
    const PackageDraft& draft = m_package->draft();
    return m_package->build(m_state.settings, files, PackageSource{fileList1, draft.location, primaryScreenWidth()},
                            draft.hideNames);
}

void SendingPage::preview_btnClick()
{
    if (m_working)
        return;
    const WorkLock lock(m_working, workControls());
    if (!m_package->mayRebuildForPreview()) {
        openForUser(fileOpener(), m_package->state().g_file_name, *m_statusReport);
        return;
    }
    buildPackage();
    openForUser(fileOpener(), m_package->draft().location, *m_statusReport);
}
