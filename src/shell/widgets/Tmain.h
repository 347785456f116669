#pragma once

#include "model/FileList.h"
#include "package/widgets/DesktopFileIconSource.h"
#include "platform/FileOpener.h"
#include "shell/CrashReporter.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

struct AppState;
class Dialogs;
class ArchivePage;
struct ResendResult;
class MemoReport;
class PackageSession;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;
class QTreeWidget;
class ReadableLabel;
class SettingsPage;
class Services;
class SettingsRecord;
class TDataModule1;
class TfrmAbout;
class TfrmOdbiorca;
class TfrmQRCode;
class Taktualizacja_http;
class Tlogo;

// The main window: the sending, archive and settings pages, the menu, the start-up
// sequence of its first show and the ways the program ends. Its controls are its own;
// they carry the object names that the rest of the program and the tests know them by.
class Tmain : public QMainWindow
{
    Q_OBJECT

public:
    // The windows and the data module made at start after the main window itself.
    // Any of them may be missing (tests); the steps that need a missing one are skipped.
    struct Windows
    {
        Tlogo* logo = nullptr;
        TfrmAbout* frmAbout = nullptr;
        TfrmOdbiorca* frmOdbiorca = nullptr;
        TDataModule1* DataModule1 = nullptr;
        TfrmQRCode* frmQRCode = nullptr;
        Taktualizacja_http* aktualizacja_http = nullptr;
    };

    // `arguments` are the command line without the program's name: files and folders for the list.
    Tmain(Dialogs& dialogs, AppState& state, const QStringList& arguments, QWidget* parent = nullptr);
    ~Tmain() override;

    void setWindows(const Windows& windows);

    // The services of the sending page, put together at start; without them sending is refused.
    void setServices(Services* services);
    // The status memo and progress bar, which the services report to.
    MemoReport& statusReport() const { return *m_statusReport; }

    Dialogs& dialogs() const { return m_dialogs; }
    const QStringList& arguments() const { return m_arguments; }

    // False when the start-up could not attach or create the database, or could not
    // load the settings from it; sending is refused then.
    bool databaseAvailable() const { return m_databaseAvailable; }

    // How files are opened for the user (a row on a double-click, and whatever else the
    // window opens): the desktop's opener unless one is set.
    void setFileOpener(FileOpener* opener);

    // The settings load (Tmain_settings.cpp): the settings record (the row of config_query)
    // into the state. The record works on DataModule1 once setWindows has given it.
    void load_config();

    // Ends the program without the close question and without saving the placement: at
    // once, or during start-up as soon as the start-up sequence is over.
    void requestTermination();

signals:
    // The program is to end at once, without the close question and without saving the placement.
    void terminateRequested();

public slots:
    // Life cycle and menu (Tmain.cpp).
    void FormShow();
    void end_btnClick();
    void Oprogramie1Click();
    void Konfiguracja1Click();
    void Zakocz1Click();
    void Sprawddostpnonowychwersjiprogramu1Click();

    // The file list (Tmain_filelist.cpp).
    void Button1Click();
    void Button2Click();
    void Jakopliki1Click();
    void PNGSpeedButton1Click();
    void Usu1Click();
    void ListView1DblClick();
    void encrypt_filenames_in_archive_chkClick();
    void file_location_edtChange();

    // Password and archive name (Tmain_password.cpp).
    void show_password_chkClick();
    void rHTMLLabel1Click();
    void refresh_password_btnClick();
    void refresh_file_name_btnClick();
    void choose_folder_btnClick();

    // The package (Tmain_package.cpp): the preview builds the package when it may and opens it.
    void preview_btnClick();

    // Delivery: the send (Tmain_send.cpp), refused without a database, and the choices from
    // the address book (Tmain_delivery.cpp).
    void send_btnClick();
    void address_book_btnClick();
    void address_book_file_btnClick();
    void address_book_pass__btnClick();
    void PNGSpeedButton3Click();

    // The page control (Tmain_settings.cpp). Sender is the page control when the user
    // changed the page, the main window when the menu did.
    void rPageControlEx1Change(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The file list (Tmain_filelist.cpp). LV_InsertFiles asks first while a package is
    // ready; the view always shows the list's rows after it.
    void LV_InsertFiles(const QString& strPath, QTreeWidget* ListView, FileList& ImageList, bool folder);
    void preparelistview(QTreeWidget* Listview, FileList& Imagelist);
    void WMDropFiles(const QStringList& paths);
    FileOpener& fileOpener() const { return *m_fileOpener; }

    // Password and archive name (Tmain_password.cpp): the fields write the package draft,
    // and show the location the package session renews.
    void passwordOptionsChange();
    void showLocation();

    // An archived package made the current one again (Tmain_archive.cpp).
    void applyResend(const ResendResult& result);

    // The package (Tmain_package.cpp). The package build of the send and the preview, from
    // the file list and the archive location field; true when the package is ready.
    bool buildPackage();

    void FormCreate();
    void FormClose(QCloseEvent* event);
    void FormDestroy();

    void buildMenus();
    QWidget* buildSendingPage();
    QWidget* buildArchivePage();
    QWidget* buildSettingsPage();
    void connectHandlers();
    void setupFileList();         // Tmain_filelist.cpp
    void buildSettingsControls(); // Tmain_settings.cpp

    // Runs one step of the start-up; an error is reported and the next step still runs.
    bool runStartupStep(const QString& name, const std::function<void()>& step);
    void attachOrCreateDatabase();

    Dialogs& m_dialogs;
    AppState& m_state;

    // The settings record and the settings page bound to it (Tmain_settings.cpp).
    SettingsRecord* config_query = nullptr;
    SettingsPage* settingsPage = nullptr;

    // Windows and data module (set by setWindows; logo is gone after start-up).
    Tlogo* logo = nullptr;
    TfrmAbout* frmAbout = nullptr;
    TfrmOdbiorca* frmOdbiorca = nullptr;
    TDataModule1* DataModule1 = nullptr;
    TfrmQRCode* frmQRCode = nullptr;
    Taktualizacja_http* aktualizacja_http = nullptr;

    // Menus.
    QMenuBar* MainMenu1 = nullptr;
    QMenu* Plik1 = nullptr;
    QAction* Oprogramie1 = nullptr;
    QAction* Konfiguracja1 = nullptr;
    QAction* Sprawddostpnonowychwersjiprogramu1 = nullptr;
    QAction* Zakocz1 = nullptr;
    QMenu* PopupMenu1 = nullptr; // drop-down of ToolButton3
    QAction* Jakopliki1 = nullptr;
    QMenu* PopupMenu2 = nullptr; // ListView1 and the archive page's ListView2
    QAction* Usu1 = nullptr;

    // Pages.
    QTabWidget* rPageControlEx1 = nullptr;
    QWidget* wysylanie_ts = nullptr;
    QWidget* archiwum_ts = nullptr;
    QWidget* konfiguracja_ts = nullptr;

    // Sending page.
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
    QPlainTextEdit* rMemoEx1 = nullptr; // status memo: append whole lines only
    QProgressBar* ProgressBar1 = nullptr;

    QWidget* Panel2 = nullptr;
    QPushButton* send_btn = nullptr;
    QPushButton* preview_btn = nullptr;
    QPushButton* end_btn = nullptr;
    QLabel* rURLLabel1 = nullptr; // hidden until a newer version is found

    // Archive page.
    ArchivePage* archivePage = nullptr;

    // Settings page; TabSheet1 and TabSheet2 are filled by the settings page.
    QTabWidget* rPageControlEx2 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QToolBar* ToolBar2 = nullptr;
    QToolButton* save_config_btn = nullptr;
    QToolButton* ToolButton4 = nullptr;
    QToolButton* ToolButton5 = nullptr;

    // The rows and pictures of ListView1 (with ImageList1, kept in the state: the package
    // is built from it). The list view shows this model; the package build and the list
    // streams read it.
    FileList& fileList1;

    QStringList m_arguments;
    CrashReporter m_reporter;
    std::unique_ptr<MemoReport> m_statusReport;
    std::unique_ptr<PackageSession> m_package;

    Services* m_services = nullptr;
    // Off while a send or a build runs, with the input that came meanwhile (WorkLock).
    QList<QWidget*> workControls() const;
    bool m_working = false;
    bool m_shown = false;
    bool m_inStartup = false;
    bool m_terminateAfterStartup = false;
    bool m_databaseAvailable = false;

    // The file list's icons and the opener of its rows (Tmain_filelist.cpp).
    DesktopFileIconSource m_fileIcons;
    DesktopFileOpener m_desktopOpener;
    FileOpener* m_fileOpener = &m_desktopOpener;
};
