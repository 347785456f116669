#pragma once

#include "shell/CrashReporter.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>

struct AppState;
struct ResendResult;
class ArchivePage;
class Dialogs;
class FileOpener;
class MemoReport;
class QAction;
class QMenu;
class QMenuBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class SendingPage;
class Services;
class SettingsPage;
class SettingsRecord;
class TDataModule1;
class TfrmAbout;
class TfrmOdbiorca;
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
        Taktualizacja_http* aktualizacja_http = nullptr;
    };

    // `arguments` are the command line without the program's name: files and folders for the list.
    Tmain(Dialogs& dialogs, AppState& state, const QStringList& arguments, QWidget* parent = nullptr);
    ~Tmain() override;

    void setWindows(const Windows& windows);

    // The services of the sending page, put together at start; without them sending is refused.
    void setServices(Services* services);
    // The sending page's status memo and progress bar, which the services report to.
    MemoReport& statusReport() const;

    Dialogs& dialogs() const { return m_dialogs; }
    const QStringList& arguments() const { return m_arguments; }

    // False when the start-up could not attach or create the database, or could not
    // load the settings from it; sending is refused then.
    bool databaseAvailable() const { return m_databaseAvailable; }

    // How files are opened for the user (a row on a double-click, the preview, a stored
    // package): the desktop's opener unless one is set.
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

    // "Usuń" of the pop-up menu of the sending page's file list.
    void Usu1Click();

    // The page control (Tmain_settings.cpp). Sender is the page control when the user
    // changed the page, the main window when the menu did.
    void rPageControlEx1Change(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // An archived package made the current one again: the sending page takes it and is shown.
    void applyResend(const ResendResult& result);

    void FormCreate();
    void FormClose(QCloseEvent* event);
    void FormDestroy();

    void buildMenus();
    QWidget* buildArchivePage();
    QWidget* buildSettingsPage();
    void connectHandlers();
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
    Taktualizacja_http* aktualizacja_http = nullptr;

    // Menus.
    QMenuBar* MainMenu1 = nullptr;
    QMenu* Plik1 = nullptr;
    QAction* Oprogramie1 = nullptr;
    QAction* Konfiguracja1 = nullptr;
    QAction* Sprawddostpnonowychwersjiprogramu1 = nullptr;
    QAction* Zakocz1 = nullptr;
    QMenu* PopupMenu2 = nullptr; // ListView1 and the archive page's ListView2
    QAction* Usu1 = nullptr;

    // Pages.
    QTabWidget* rPageControlEx1 = nullptr;
    QWidget* wysylanie_ts = nullptr;
    QWidget* archiwum_ts = nullptr;
    QWidget* konfiguracja_ts = nullptr;

    // Sending page.
    SendingPage* sendingPage = nullptr;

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

    QStringList m_arguments;
    CrashReporter m_reporter;
    bool m_shown = false;
    bool m_inStartup = false;
    bool m_terminateAfterStartup = false;
    bool m_databaseAvailable = false;
};
