#pragma once

#include "delivery/ResendResult.h"
#include "model/FileList.h"
#include "platform/FileOpener.h"

#include <QWidget>

#include <functional>

class ArchiveList;
class Dialogs;
class ImageButton;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTableView;
class QTreeWidget;
class TDataModule1;

// The archive page (archiwum_ts): every sent e-mail with its package, the package's files,
// the search, the passwords, opening a stored package and handing one back for a resend.
// What belongs to the main window, taking over a resent package and ending the program,
// it asks for by its signals.
class ArchivePage : public QWidget
{
    Q_OBJECT

public:
    explicit ArchivePage(Dialogs& dialogs, QWidget* parent = nullptr);
    ~ArchivePage() override;

    // The database the page reads; until it is set the list stays empty.
    void setDataModule(TDataModule1* dataModule);
    // Opens stored packages and the files of ListView2; null restores the desktop's opener.
    void setFileOpener(FileOpener* opener);
    // Tells whether a package is ready to send, which refuses a resend.
    void setPackageReadyCheck(std::function<bool()> packageReady);

    // On entering the page: reads the list anew under the last search.
    void reopen();

    // The handlers of the page's controls.
    void PNGSpeedButton2Click();
    void CheckBox3Click();
    void Skopiujhasodoschowka1Click();
    void rDBGrid1DblClick();
    void Wylijplikponownie1Click();
    void wyslij_plik_ponownie_btnClick();

    // The list of the current package's files, for the main window's shared pop-up menu.
    QTreeWidget* ListView2() const { return m_ListView2; }

protected:
    void hideEvent(QHideEvent* event) override;

signals:
    // An archived package is written back and must become the package to send.
    void resendReady(const ResendResult& result);
    // "Zakończ": the main window closes.
    void endRequested();
    // A list read on entering or by a search is shown (or its failure told).
    void listShown();

private:
    void build();
    // Starts reading the list by start, and tells in the page while a search runs.
    void readList(const std::function<bool()>& start);
    // The list is read: makes its first row current and shows that row's files; a failed
    // read is told through Dialogs.
    void listRead(bool read);
    // The current row of the grid, -1 when there is none.
    int currentRow() const;
    // The row-change hook: shows the current row's files.
    void showCurrentFiles();
    void ListView2DblClick();
    // Fits the grid's columns to their captions and to the rows in view, once rows are there.
    void sizeColumnsOnce();

    Dialogs& m_dialogs;
    DesktopFileOpener m_desktopOpener;
    FileOpener* m_fileOpener = &m_desktopOpener;
    TDataModule1* m_dataModule = nullptr;
    std::function<bool()> m_packageReady;
    ArchiveList* m_list = nullptr;
    FileList m_contents; // what ListView2 shows
    bool m_columnsSized = false;

    QSplitter* m_Splitter1 = nullptr;
    QGroupBox* m_rGroupBox11 = nullptr;
    QTableView* m_rDBGrid1 = nullptr;
    QGroupBox* m_rGroupBox9 = nullptr;
    QTreeWidget* m_ListView2 = nullptr;
    QGroupBox* m_rGroupBox12 = nullptr;
    QLineEdit* m_LabeledEdit1 = nullptr;
    QLabel* m_searchState = nullptr;
    ImageButton* m_PNGSpeedButton2 = nullptr;
    ImageButton* m_wyslij_plik_ponownie_btn = nullptr;
    QCheckBox* m_CheckBox3 = nullptr;
    QGroupBox* m_rGroupBox10 = nullptr;
    ImageButton* m_end_archive_btn = nullptr;
    QMenu* m_PopupMenu3 = nullptr;
    QAction* m_Wylijplikponownie1 = nullptr;
    QAction* m_Skopiujhasodoschowka1 = nullptr;
};
