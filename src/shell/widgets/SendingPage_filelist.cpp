// The sending page's file list: adding, dropping, removing and opening rows, and the
// changes that make a built archive stale.
#include "shell/widgets/SendingPage.h"

#include "model/PackageState.h"
#include "package/InsertFiles.h"
#include "package/PackageSession.h"
#include "package/widgets/FileListView.h"
#include "platform/Dialogs.h"
#include "platform/widgets/Pictures.h"
#include "shell/widgets/MemoReport.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTreeWidget>

void SendingPage::setupFileList()
{
    // The list's design pictures come before any file's icon: the folder picture, which
    // every folder entry shows, and three that no row uses. Stored packages keep them.
    ImageList& pictures = fileList1.images;
    for (const Pictures::Icon icon :
         {Pictures::Icon::ChooseFolder, Pictures::Icon::Save, Pictures::Icon::Export, Pictures::Icon::Save})
        pictures.add(Pictures::icon(icon).pixmap(pictures.width(), pictures.height()).toImage());
}

void SendingPage::LV_InsertFiles(const QString& strPath, QTreeWidget* ListView, FileList& ImageList, bool folder)
{
    if (!m_package->mayAddPath())
        return;
    InsertNotes notes;
    ::LV_InsertFiles(strPath, ImageList, folder, m_fileIcons, &notes);
    FileListView::sync(ListView, ImageList);
    for (const QString& line : insertNoteLines(notes))
        m_statusReport->addStatusLine(line);
}

void SendingPage::preparelistview(QTreeWidget* Listview, FileList& Imagelist)
{
    FileListView::setColumns(Listview);
    FileListView::sync(Listview, Imagelist);
    formatlistview(Listview);
}

void SendingPage::insertPath(const QString& path)
{
    LV_InsertFiles(path, ListView1, fileList1, QFileInfo(path).isDir());
}

void SendingPage::prepareList()
{
    preparelistview(ListView1, fileList1);
}

void SendingPage::WMDropFiles(const QStringList& paths)
{
    for (const QString& path : paths)
        insertPath(path);
}

void SendingPage::Button1Click()
{
    const QString file = m_dialogs.openFileName(QStringLiteral("Dodaj plik"), QString());
    if (file.isEmpty() || !m_package->mayAddByButton())
        return;
    LV_InsertFiles(file, ListView1, fileList1, false);
    formatlistview(ListView1);
}

void SendingPage::Button2Click()
{
    const QString folder = m_dialogs.existingDirectory(QStringLiteral("Wybór folderu"), QString());
    if (folder.isEmpty() || !m_package->mayAddByButton())
        return;
    LV_InsertFiles(folder, ListView1, fileList1, true);
    formatlistview(ListView1);
}

void SendingPage::Jakopliki1Click()
{
    const QString folder = m_dialogs.existingDirectory(QStringLiteral("Wybór folderu"), QString());
    if (folder.isEmpty() || !m_package->mayAddByButton())
        return;
    LV_InsertFiles(folder, ListView1, fileList1, false);
    formatlistview(ListView1);
}

void SendingPage::PNGSpeedButton1Click()
{
    if (m_package->clearList(fileList1))
        FileListView::sync(ListView1, fileList1);
}

void SendingPage::removeSelectedFile()
{
    const int row = FileListView::selectedRow(ListView1);
    if (row < 0)
        return;
    m_package->removeRow(fileList1, row);
    FileListView::sync(ListView1, fileList1);
}

// The selected row's file opens from where it was added; the archive page opens its own rows.
void SendingPage::ListView1DblClick()
{
    const int row = FileListView::selectedRow(ListView1);
    if (row >= 0 && row < fileList1.rows.size())
        fileOpener().open(fileList1.rows.at(row).sourcePath());
}

void SendingPage::encrypt_filenames_in_archive_chkClick()
{
    m_package->draft().hideNames = encrypt_filenames_in_archive_chk->isChecked();
    m_package->hiddenNamesSwitched();
}

void SendingPage::file_location_edtChange()
{
    if (!m_package->mayChangeLocation()) {
        // Putting the built archive's path back is no change to ask about.
        const QSignalBlocker quiet(file_location_edt);
        file_location_edt->setText(m_package->state().g_file_name);
    }
    m_package->draft().location = file_location_edt->text();
}
