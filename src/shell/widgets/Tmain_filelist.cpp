// The main window's file list: adding, dropping, removing and opening rows, and the
// changes that make a built archive stale.
#include "shell/widgets/Tmain.h"

#include "model/AppState.h"
#include "package/InsertFiles.h"
#include "package/widgets/FileListView.h"
#include "platform/Dialogs.h"
#include "shell/widgets/Pictures.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace {

const QString kRebuildQuestion =
    QStringLiteral("Plik jest przygotowany do wysłania. Konieczne będzie ponowne utworzenie. Czy kontynować?");

} // namespace

void Tmain::setupFileList()
{
    // The list's design pictures come before any file's icon: the folder picture, which
    // every folder entry shows, and three that no row uses. Stored packages keep them.
    ImageList& pictures = fileList1.images;
    for (const Pictures::Icon icon :
         {Pictures::Icon::ChooseFolder, Pictures::Icon::Save, Pictures::Icon::Export, Pictures::Icon::Save})
        pictures.add(Pictures::icon(icon).pixmap(pictures.width(), pictures.height()).toImage());

    // The archive page's list shares the pop-up menu, but "Usuń" removes rows of the file
    // list only; it is not offered over a package that was already sent.
    connect(ListView1, &QWidget::customContextMenuRequested, this, [this] { Usu1->setEnabled(true); });
    connect(ListView2, &QWidget::customContextMenuRequested, this, [this] { Usu1->setEnabled(false); });
}

void Tmain::display_status()
{
    rMemoEx1->appendPlainText(QStringLiteral("Plik zostanie wygenerowany"));
}

void Tmain::LV_InsertFiles(const QString& strPath, QTreeWidget* ListView, FileList& ImageList, bool folder)
{
    if (m_state.package.g_file_is_ready) {
        if (!m_dialogs.question(QStringLiteral("Plik archiwum jest już wygenerowany. Konieczne będzie ponowne "
                                               "wygenerowanie pliku. Czy chcesz dodać kolejne pliki do wysłania?")))
            return;
        m_state.package.g_file_is_ready = false;
        display_status();
    }
    ::LV_InsertFiles(strPath, ImageList, folder, m_fileIcons);
    FileListView::sync(ListView, ImageList);
}

void Tmain::preparelistview(QTreeWidget* Listview, FileList& Imagelist)
{
    FileListView::setColumns(Listview);
    FileListView::sync(Listview, Imagelist);
    formatlistview(Listview);
}

void Tmain::WMDropFiles(const QStringList& paths)
{
    for (const QString& path : paths)
        LV_InsertFiles(path, ListView1, fileList1, QFileInfo(path).isDir());
}

namespace {

// What the three add buttons share once the user has chosen a path.
bool mayAdd(Dialogs& dialogs, PackageState& state, QPlainTextEdit* memo)
{
    if (state.g_file_is_ready && !dialogs.question(kRebuildQuestion))
        return false;
    state.g_file_is_ready = false;
    memo->appendPlainText(QStringLiteral("Konieczne ponowne wygenerowanie pliku archiwum"));
    return true;
}

} // namespace

void Tmain::Button1Click()
{
    const QString file = m_dialogs.openFileName(QStringLiteral("Dodaj plik"), QString());
    if (file.isEmpty() || !mayAdd(m_dialogs, m_state.package, rMemoEx1))
        return;
    LV_InsertFiles(file, ListView1, fileList1, false);
    formatlistview(ListView1);
}

void Tmain::Button2Click()
{
    const QString folder = m_dialogs.existingDirectory(QStringLiteral("Wybór folderu"), QString());
    if (folder.isEmpty() || !mayAdd(m_dialogs, m_state.package, rMemoEx1))
        return;
    LV_InsertFiles(folder, ListView1, fileList1, true);
    formatlistview(ListView1);
}

void Tmain::Jakopliki1Click()
{
    const QString folder = m_dialogs.existingDirectory(QStringLiteral("Wybór folderu"), QString());
    if (folder.isEmpty() || !mayAdd(m_dialogs, m_state.package, rMemoEx1))
        return;
    LV_InsertFiles(folder, ListView1, fileList1, false);
    formatlistview(ListView1);
}

void Tmain::PNGSpeedButton1Click()
{
    if (fileList1.rows.isEmpty())
        return;
    if (!m_dialogs.question(QStringLiteral("Czy na pewno wyczyścić listę?")))
        return;
    if (m_state.package.g_file_is_ready && !m_dialogs.question(kRebuildQuestion))
        return;
    m_state.package.g_file_is_ready = false;
    // The pictures stay: a stored package keeps its whole picture list.
    fileList1.rows.clear();
    fileList1.focusedIndex = -1;
    FileListView::sync(ListView1, fileList1);
    rMemoEx1->appendPlainText(QStringLiteral("Lista plików wyczyszczona"));
}

void Tmain::Usu1Click()
{
    const int row = FileListView::selectedRow(ListView1);
    if (row < 0)
        return;
    fileList1.rows.removeAt(row);
    if (fileList1.focusedIndex == row)
        fileList1.focusedIndex = -1;
    else if (fileList1.focusedIndex > row)
        --fileList1.focusedIndex;
    FileListView::sync(ListView1, fileList1);
}

// Bound to both lists; each opens its own selected row. The archive page's rows name the
// files as they were when the package was sent.
void Tmain::ListView1DblClick()
{
    auto* view = qobject_cast<QTreeWidget*>(sender());
    if (!view)
        view = ListView1;
    const FileList& list = view == ListView2 ? fileList2 : fileList1;
    const int row = FileListView::selectedRow(view);
    if (row < 0 || row >= list.rows.size())
        return;
    fileOpener().open(list.rows.at(row).sourcePath());
}

void Tmain::encrypt_filenames_in_archive_chkClick()
{
    m_state.package.g_file_is_ready = false;
}

void Tmain::file_location_edtChange()
{
    if (!m_state.package.g_file_is_ready)
        return;
    if (m_dialogs.question(QStringLiteral("Plik archiwum jest gotowy do wysłania. Konieczne będzie ponowne "
                                          "wygenerowanie. Czy na pewnio zmienić nazwę?"))) {
        m_state.package.g_file_is_ready = false;
        display_status();
        return;
    }
    // Putting the built archive's path back is no change to ask about.
    const QSignalBlocker quiet(file_location_edt);
    file_location_edt->setText(m_state.package.g_file_name);
}
