// The main window's file list: adding, dropping, removing and opening rows, and the
// changes that make a built archive stale.
#include "shell/widgets/Tmain.h"

#include "delivery/widgets/ArchivePage.h"
#include "model/PackageState.h"
#include "package/InsertFiles.h"
#include "package/PackageSession.h"
#include "package/widgets/FileListView.h"
#include "platform/Dialogs.h"
#include "platform/widgets/Pictures.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTreeWidget>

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
    connect(archivePage->ListView2(), &QWidget::customContextMenuRequested, this, [this] { Usu1->setEnabled(false); });
}

void Tmain::LV_InsertFiles(const QString& strPath, QTreeWidget* ListView, FileList& ImageList, bool folder)
{
    if (!m_package->mayAddPath())
        return;
    InsertNotes notes;
    ::LV_InsertFiles(strPath, ImageList, folder, m_fileIcons, &notes);
    FileListView::sync(ListView, ImageList);
    for (const QString& line : insertNoteLines(notes))
        rMemoEx1->appendPlainText(line);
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

void Tmain::Button1Click()
{
    const QString file = m_dialogs.openFileName(QStringLiteral("Dodaj plik"), QString());
    if (file.isEmpty() || !m_package->mayAddByButton())
        return;
    LV_InsertFiles(file, ListView1, fileList1, false);
    formatlistview(ListView1);
}

void Tmain::Button2Click()
{
    const QString folder = m_dialogs.existingDirectory(QStringLiteral("Wybór folderu"), QString());
    if (folder.isEmpty() || !m_package->mayAddByButton())
        return;
    LV_InsertFiles(folder, ListView1, fileList1, true);
    formatlistview(ListView1);
}

void Tmain::Jakopliki1Click()
{
    const QString folder = m_dialogs.existingDirectory(QStringLiteral("Wybór folderu"), QString());
    if (folder.isEmpty() || !m_package->mayAddByButton())
        return;
    LV_InsertFiles(folder, ListView1, fileList1, false);
    formatlistview(ListView1);
}

void Tmain::PNGSpeedButton1Click()
{
    if (m_package->clearList(fileList1))
        FileListView::sync(ListView1, fileList1);
}

void Tmain::Usu1Click()
{
    const int row = FileListView::selectedRow(ListView1);
    if (row < 0)
        return;
    m_package->removeRow(fileList1, row);
    FileListView::sync(ListView1, fileList1);
}

// Bound to both lists; each opens its own selected row. The archive page's rows name the
// files as they were when the package was sent.
void Tmain::ListView1DblClick()
{
    const int row = FileListView::selectedRow(ListView1);
    if (row >= 0 && row < fileList1.rows.size())
        fileOpener().open(fileList1.rows.at(row).sourcePath());
}

void Tmain::encrypt_filenames_in_archive_chkClick()
{
    m_package->draft().hideNames = encrypt_filenames_in_archive_chk->isChecked();
    m_package->hiddenNamesSwitched();
}

void Tmain::file_location_edtChange()
{
    if (!m_package->mayChangeLocation()) {
        // Putting the built archive's path back is no change to ask about.
        const QSignalBlocker quiet(file_location_edt);
        file_location_edt->setText(m_package->state().g_file_name);
    }
    m_package->draft().location = file_location_edt->text();
}
