#pragma once

#include "model/FileList.h"
#include "package/widgets/DesktopFileIconSource.h"
#include "platform/FileOpener.h"

#include <QWidget>

#include <memory>

struct AppState;
struct ResendResult;
class Dialogs;
class MemoReport;
class PackageSession;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QToolBar;
class QToolButton;
class QTreeWidget;
class ReadableLabel;
class Services;
class SettingsRecord;
class TDataModule1;
class TfrmOdbiorca;

// The sending page (wysylanie_ts): the files to send, the recipients, the password, the
// archive's options, the status and the send, the preview and the end buttons. The main
// window hands it what the start-up makes (the database, the settings record, the address
// book, the services) and runs the page's steps of the start-up; ending the program it
// asks for by its signal.
class SendingPage : public QWidget
{
    Q_OBJECT

public:
    SendingPage(Dialogs& dialogs, AppState& state, QWidget* parent = nullptr);
    ~SendingPage() override;

    // What the page works with, as the start-up makes it. Until the database is known to be
    // available the send, the preview's build and the address book are refused.
    void setDataModule(TDataModule1* dataModule);
    void setDatabaseAvailable(bool available);
    void setSettingsRecord(SettingsRecord* record);
    void setAddressBook(TfrmOdbiorca* window);
    void setServices(Services* services);
    // Opens the rows of the list and the preview; null restores the desktop's opener.
    void setFileOpener(FileOpener* opener);

    PackageSession& package() const { return *m_package; }
    // The status memo and progress bar: every line of the memo is written through it.
    MemoReport& statusReport() const { return *m_statusReport; }
    // The update link beside the main buttons, hidden until a newer version is found.
    void showUpdateLink(const QString& url);

    // True while a send or a build runs; the controls that start or change a package are off then.
    bool isWorking() const { return m_working; }
    // One more control that is off while a send or a build runs (the archive page's resend).
    void addWorkControl(QWidget* control);

    // The file list, for the main window's pop-up menu shared with the archive page.
    QTreeWidget* fileListView() const { return ListView1; }

    // The page's steps of the start-up, each run on its own by the main window.
    void insertPath(const QString& path);
    void prepareList();
    void hidePassword();

    // Files dropped on the main window.
    void WMDropFiles(const QStringList& paths);
    // "Usuń" of the shared pop-up menu and the Delete key: the list's selected row goes.
    void removeSelectedFile();
    // An archived package made the current one again.
    void applyResend(const ResendResult& result);

public slots:
    // The file list (SendingPage_filelist.cpp).
    void Button1Click();
    void Button2Click();
    void Jakopliki1Click();
    void PNGSpeedButton1Click();
    void ListView1DblClick();
    void encrypt_filenames_in_archive_chkClick();
    void file_location_edtChange();

    // Password and archive name (SendingPage_password.cpp).
    void show_password_chkClick();
    void rHTMLLabel1Click();
    void refresh_password_btnClick();
    void refresh_file_name_btnClick();
    void choose_folder_btnClick();

    // The package (SendingPage_package.cpp): the preview builds the package when it may and opens it.
    void preview_btnClick();

    // Delivery: the send (SendingPage_send.cpp), refused without a database, and the choices
    // from the address book (SendingPage_delivery.cpp).
    void send_btnClick();
    void address_book_btnClick();
    void address_book_file_btnClick();
    void address_book_pass__btnClick();
    void PNGSpeedButton3Click();

signals:
    // "Zakończ": the main window closes.
    void endRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void connectHandlers();
    void setupFileList();

    // The file list (SendingPage_filelist.cpp). LV_InsertFiles asks first while a package is
    // ready; the view always shows the list's rows after it.
    void LV_InsertFiles(const QString& strPath, QTreeWidget* ListView, FileList& ImageList, bool folder);
    void preparelistview(QTreeWidget* Listview, FileList& Imagelist);
    FileOpener& fileOpener() const { return *m_fileOpener; }

    // Password and archive name (SendingPage_password.cpp): the fields write the package
    // draft, and show the location the package session renews.
    void passwordOptionsChange();
    void showLocation();

    // The package build of the send and the preview (SendingPage_package.cpp), from the file
    // list and the draft; true when the package is ready.
    bool buildPackage();

    // Off while a send or a build runs, with the input that came meanwhile (WorkLock).
    QList<QWidget*> workControls() const;

    Dialogs& m_dialogs;
    AppState& m_state;
    TDataModule1* DataModule1 = nullptr;
    SettingsRecord* config_query = nullptr;
    TfrmOdbiorca* frmOdbiorca = nullptr;
    Services* m_services = nullptr;
    bool m_databaseAvailable = false;
    bool m_working = false;
    QList<QWidget*> m_otherWorkControls;

    QMenu* PopupMenu1 = nullptr; // drop-down of ToolButton3
    QAction* Jakopliki1 = nullptr;

    QGroupBox* Panel1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton3 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* PNGSpeedButton1 = nullptr;

    QGroupBox* rGroupBox1 = nullptr;
    QLineEdit* file_to_edt = nullptr;
    QLineEdit* pass_to_edt = nullptr;
    QPushButton* address_book_btn = nullptr;
    QPushButton* address_book_file_btn = nullptr;
    QPushButton* address_book_pass__btn = nullptr;
    QPushButton* PNGSpeedButton3 = nullptr;

    QWidget* Panel3 = nullptr;
    QGroupBox* rGroupBox2 = nullptr;
    ReadableLabel* rHTMLLabel1 = nullptr;
    QCheckBox* show_password_chk = nullptr;
    QCheckBox* no_similar_chars_chk = nullptr;
    QCheckBox* use_special_chars_chk = nullptr;
    QCheckBox* use_digits_chk = nullptr;
    QSpinBox* pass_length_edtnum = nullptr;
    QPushButton* refresh_password_btn = nullptr;
    QTreeWidget* ListView1 = nullptr;

    QGroupBox* rGroupBox3 = nullptr;
    QLineEdit* file_location_edt = nullptr;
    QPushButton* choose_folder_btn = nullptr;
    QPushButton* refresh_file_name_btn = nullptr;
    QCheckBox* encrypt_filenames_in_archive_chk = nullptr;
    QCheckBox* save_file_to_cloud_chk = nullptr;
    QPlainTextEdit* rMemoEx2 = nullptr;

    QGroupBox* rGroupBox4 = nullptr;
    QPlainTextEdit* rMemoEx1 = nullptr; // status memo: written through m_statusReport only
    QProgressBar* ProgressBar1 = nullptr;

    QWidget* Panel2 = nullptr;
    QPushButton* send_btn = nullptr;
    QPushButton* preview_btn = nullptr;
    QPushButton* end_btn = nullptr;
    QLabel* rURLLabel1 = nullptr; // hidden until a newer version is found

    // The rows and pictures of ListView1 (with ImageList1, kept in the state: the package
    // is built from it). The list view shows this model; the package build and the list
    // streams read it.
    FileList& fileList1;

    std::unique_ptr<MemoReport> m_statusReport;
    std::unique_ptr<PackageSession> m_package;

    // The file list's icons and the opener of its rows.
    DesktopFileIconSource m_fileIcons;
    DesktopFileOpener m_desktopOpener;
    FileOpener* m_fileOpener = &m_desktopOpener;
};
