// The main window's package: the build from the file list, and the preview.
#include "shell/widgets/Tmain.h"

#include "model/AppState.h"
#include "package/PackageBuilder.h"
#include "package/PackageReport.h"
#include "platform/Dialogs.h"
#include "platform/FileOpener.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>

namespace {

// The sending page's status memo and progress bar.
class WindowReport : public PackageReport
{
public:
    WindowReport(QPlainTextEdit* memo, QProgressBar* progress) : m_memo(memo), m_progress(progress) {}

    void addStatusLine(const QString& line) override { m_memo->appendPlainText(line); }
    void setProgress(int percent) override { m_progress->setValue(percent); }

private:
    QPlainTextEdit* m_memo;
    QProgressBar* m_progress;
};

int primaryScreenWidth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size().width() : 0;
}

// A path that names no file opens nothing, quietly: the archive may be missing after a
// failed build, and the desktop's opener would answer that with an error window of its own.
void openForUser(FileOpener& opener, const QString& path)
{
    if (QFileInfo(path).isFile())
        opener.open(path);
}

} // namespace

bool Tmain::buildPackage()
{
    // Without the database the package could not be recorded.
    if (!DataModule1 || !m_databaseAvailable) {
        m_dialogs.message(QStringLiteral("Nie można przygotować pliku: baza danych programu jest niedostępna. "
                                         "Szczegóły błędu podano przy uruchamianiu programu."));
        return false;
    }
    WindowReport report(rMemoEx1, ProgressBar1);
    PackageBuilder builder(m_state.settings, m_state.package, *DataModule1, m_dialogs, report);
    return builder.buildPackage(PackageSource{fileList1, file_location_edt->text(), primaryScreenWidth()},
                                encrypt_filenames_in_archive_chk->isChecked());
}

QString Tmain::getfilesha1(const QString& filename)
{
    return PackageBuilder::getfilesha1(filename);
}

void Tmain::preview_btnClick()
{
    if (m_state.package.g_file_is_ready &&
        !m_dialogs.question(QStringLiteral("Plik jest już wygenerowany. Czy wygenerować ponownie?"))) {
        openForUser(fileOpener(), m_state.package.g_file_name);
        return;
    }
    buildPackage();
    openForUser(fileOpener(), file_location_edt->text());
}
