#include "shell/widgets/Tmain.h"

#include "delivery/widgets/ArchivePage.h"
#include "delivery/widgets/TfrmOdbiorca.h"
#include "model/AppState.h"
#include "package/InsertFiles.h"
#include "package/PackageSession.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/TaskPolling.h"
#include "platform/widgets/AccessibleViews.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Pictures.h"
#include "platform/widgets/WindowPlacement.h"
#include "shell/widgets/MemoReport.h"
#include "shell/widgets/SendingPage.h"
#include "shell/widgets/Taktualizacja_http.h"
#include "shell/widgets/TfrmAbout.h"
#include "shell/widgets/Tlogo.h"
#include "shell/widgets/WorkLock.h"
#include "store/SettingsRecord.h"
#include "store/TDataModule1.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

using Controls::named;
using Controls::toolButton;

namespace {

const QString kPlacementGroup = QStringLiteral("main");

void popupOn(QAbstractItemView* view, QMenu* menu)
{
    QObject::connect(view, &QWidget::customContextMenuRequested, menu,
                     [view, menu](const QPoint& at) { menu->popup(view->viewport()->mapToGlobal(at)); });
}

} // namespace

Tmain::Tmain(Dialogs& dialogs, AppState& state, const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), m_dialogs(dialogs), m_state(state), m_arguments(arguments), m_reporter(dialogs)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Velmora "));
    setWindowIcon(QIcon(Pictures::programPicture(QSize(64, 64))));
    AccessibleViews::install();

    buildMenus();
    rPageControlEx1 = named(new QTabWidget(this), "rPageControlEx1");
    rPageControlEx1->setDocumentMode(true);
    // The tabs take the focus; the page control around them is no stop of its own.
    rPageControlEx1->setFocusPolicy(Qt::NoFocus);
    sendingPage = new SendingPage(m_dialogs, m_state, this);
    wysylanie_ts = sendingPage;
    archiwum_ts = buildArchivePage();
    konfiguracja_ts = buildSettingsPage();
    rPageControlEx1->addTab(wysylanie_ts, QStringLiteral("Wysyłanie"));
    rPageControlEx1->addTab(archiwum_ts, QStringLiteral("Archiwum"));
    rPageControlEx1->addTab(konfiguracja_ts, QStringLiteral("Konfiguracja"));
    setCentralWidget(rPageControlEx1);
    sendingPage->setSettingsRecord(config_query);
    connectHandlers();

    // The default size, centred; a screen too small for it gets a window that fits.
    resize(723, 726);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    WindowPlacement::fitToScreen(this);

    FormCreate();
}

Tmain::~Tmain()
{
    FormDestroy();
}

void Tmain::setWindows(const Windows& windows)
{
    logo = windows.logo;
    frmAbout = windows.frmAbout;
    frmOdbiorca = windows.frmOdbiorca;
    DataModule1 = windows.DataModule1;
    config_query->setDataModule(DataModule1);
    sendingPage->setDataModule(DataModule1);
    archivePage->setDataModule(DataModule1);
    sendingPage->setAddressBook(frmOdbiorca);
    // The address book reads nothing before its first show, so the database may still be
    // attached later in the start-up.
    if (frmOdbiorca && DataModule1)
        frmOdbiorca->setUp(*DataModule1, m_dialogs);
    aktualizacja_http = windows.aktualizacja_http;
    if (aktualizacja_http) {
        aktualizacja_http->connectMainWindow(
            m_dialogs, sendingPage->statusReport(),
            {[this](const QString& url) { sendingPage->showUpdateLink(url); }, [this] { requestTermination(); }});
    }
}

void Tmain::buildMenus()
{
    MainMenu1 = named(menuBar(), "MainMenu1");
    // The "&" marks give the keyboard its letters; assistive technology reads the captions
    // without them.
    Plik1 = named(MainMenu1->addMenu(QStringLiteral("&Plik")), "Plik1");
    Oprogramie1 = named(Plik1->addAction(QStringLiteral("&O programie")), "Oprogramie1");
    Plik1->addSeparator();
    Konfiguracja1 = named(Plik1->addAction(QStringLiteral("&Konfiguracja")), "Konfiguracja1");
    Plik1->addSeparator();
    Sprawddostpnonowychwersjiprogramu1 =
        named(Plik1->addAction(QStringLiteral("&Sprawdź dostępność nowych wersji programu")),
              "Sprawddostpnonowychwersjiprogramu1");
    Sprawddostpnonowychwersjiprogramu1->setIcon(Pictures::icon(Pictures::Icon::CheckUpdate));
    Plik1->addSeparator();
    Zakocz1 = named(Plik1->addAction(QStringLiteral("&Zakończ")), "Zakocz1");
    Zakocz1->setIcon(Pictures::icon(Pictures::Icon::Exit));

    // F10 opens the menu as on other desktops.
    auto* openMenu = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(openMenu, &QShortcut::activated, this, [this] { MainMenu1->setActiveAction(Plik1->menuAction()); });

    PopupMenu2 = named(new QMenu(this), "PopupMenu2");
    Usu1 = named(PopupMenu2->addAction(QStringLiteral("Usuń")), "Usu1");
}

QWidget* Tmain::buildArchivePage()
{
    archivePage = new ArchivePage(m_dialogs, this);
    archivePage->setPackageReadyCheck([this] { return sendingPage->package().isReady(); });
    popupOn(archivePage->ListView2(), PopupMenu2);
    connect(archivePage, &ArchivePage::resendReady, this, &Tmain::applyResend);
    connect(archivePage, &ArchivePage::endRequested, this, &Tmain::end_btnClick);
    return archivePage;
}

void Tmain::setFileOpener(FileOpener* opener)
{
    sendingPage->setFileOpener(opener);
    archivePage->setFileOpener(opener);
}

void Tmain::setServices(Services* services)
{
    sendingPage->setServices(services);
}

MemoReport& Tmain::statusReport() const
{
    return sendingPage->statusReport();
}

QWidget* Tmain::buildSettingsPage()
{
    using Pictures::Icon;
    auto* page = named(new QWidget(this), "konfiguracja_ts");

    rPageControlEx2 = named(new QTabWidget(page), "rPageControlEx2");
    rPageControlEx2->setFocusPolicy(Qt::NoFocus);
    TabSheet1 = named(new QWidget(rPageControlEx2), "TabSheet1");
    TabSheet2 = named(new QWidget(rPageControlEx2), "TabSheet2");
    rPageControlEx2->addTab(TabSheet1, QStringLiteral("Podstawowa"));
    rPageControlEx2->addTab(TabSheet2, QStringLiteral("Zaawansowana"));

    ToolBar2 = named(new QToolBar(page), "ToolBar2");
    ToolBar2->setIconSize(QSize(32, 32));
    ToolBar2->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    save_config_btn = toolButton("save_config_btn", QStringLiteral("Zapisz"), Pictures::icon(Icon::Save), ToolBar2);
    ToolBar2->addSeparator();
    ToolButton4 = toolButton("ToolButton4", QStringLiteral("Importuj"), Pictures::icon(Icon::Import), ToolBar2);
    ToolButton5 = toolButton("ToolButton5", QStringLiteral("Eksportuj"), Pictures::icon(Icon::Export), ToolBar2);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(rPageControlEx2, 1);
    layout->addWidget(ToolBar2);
    buildSettingsControls();
    return page;
}

void Tmain::connectHandlers()
{
    connect(Oprogramie1, &QAction::triggered, this, &Tmain::Oprogramie1Click);
    connect(Konfiguracja1, &QAction::triggered, this, &Tmain::Konfiguracja1Click);
    connect(Sprawddostpnonowychwersjiprogramu1, &QAction::triggered, this,
            &Tmain::Sprawddostpnonowychwersjiprogramu1Click);
    connect(Zakocz1, &QAction::triggered, this, &Tmain::Zakocz1Click);
    connect(Usu1, &QAction::triggered, this, &Tmain::Usu1Click);

    // Only a page change by the user runs the handler; pages set in code block the signal.
    connect(rPageControlEx1, &QTabWidget::currentChanged, this, [this] { rPageControlEx1Change(rPageControlEx1); });

    // The archive page's list shares the pop-up menu, but "Usuń" removes rows of the file
    // list only; it is not offered over a package that was already sent.
    popupOn(sendingPage->fileListView(), PopupMenu2);
    connect(sendingPage->fileListView(), &QWidget::customContextMenuRequested, this,
            [this] { Usu1->setEnabled(true); });
    connect(archivePage->ListView2(), &QWidget::customContextMenuRequested, this, [this] { Usu1->setEnabled(false); });

    if (QWidget* resend = archivePage->findChild<QWidget*>(QStringLiteral("wyslij_plik_ponownie_btn"))) {
        WorkLock::takeDoubleClickAsOne(resend);
        sendingPage->addWorkControl(resend);
    }
    connect(sendingPage, &SendingPage::endRequested, this, &Tmain::end_btnClick);
}

void Tmain::FormCreate()
{
    sendingPage->package().setFileContent(QStringList());
    // Files dropped from a file manager; WMDropFiles takes them.
    setAcceptDrops(true);
}

void Tmain::FormDestroy()
{
    setAcceptDrops(false);
}

void Tmain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

bool Tmain::runStartupStep(const QString& name, const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (...) {
        m_reporter.report(std::current_exception(), QStringLiteral("uruchamianie programu, %1").arg(name));
        return false;
    }
}

void Tmain::attachOrCreateDatabase()
{
    const QString path = Paths::databasePath();
    // A data folder that takes no file is the user's to mend: tell them which folder, rather
    // than let the engine's I/O error reach the report of unexpected errors.
    QString problem;
    if (!Paths::checkDatabaseWritable(path, problem)) {
        m_dialogs.message(problem);
        throw SilentAbort();
    }
    if (QFileInfo::exists(path)) {
        DataModule1->setDatabase(path);
    } else {
        DataModule1->createdatabase(path);
        m_dialogs.message(QStringLiteral("Baza danych została utworzona. ") + path);
    }
}

// The start-up sequence. A failing step is reported and the later steps still run, so
// the splash always goes away; without a database sending stays refused.
void Tmain::FormShow()
{
    m_inStartup = true;
    runStartupStep(QStringLiteral("sprawdzanie aktualizacji"), [this] {
        if (aktualizacja_http)
            aktualizacja_http->startupCheck();
    });

    m_databaseAvailable =
        DataModule1 && runStartupStep(QStringLiteral("baza danych"), [this] { attachOrCreateDatabase(); });

    {
        const QSignalBlocker pages(rPageControlEx1);
        const QSignalBlocker settingsPages(rPageControlEx2);
        rPageControlEx1->setCurrentWidget(wysylanie_ts);
        rPageControlEx2->setCurrentWidget(TabSheet1);
    }

    // Without a saved placement the window is fitted again now that its frame is known.
    runStartupStep(QStringLiteral("położenie okna"), [this] {
        if (!WindowPlacement::restore(this, kPlacementGroup))
            WindowPlacement::fitToScreen(this);
    });

    // The settings load is also the connection's first use. Without a database it could
    // only fail a second time over the error already reported.
    if (m_databaseAvailable && !runStartupStep(QStringLiteral("wczytywanie ustawień"), [this] { load_config(); }))
        m_databaseAvailable = false;
    sendingPage->setDatabaseAvailable(m_databaseAvailable);

    save_config_btn->setEnabled(false);

    for (const QString& argument : std::as_const(m_arguments)) {
        runStartupStep(QStringLiteral("plik z wiersza poleceń %1").arg(argument),
                       [this, &argument] { sendingPage->insertPath(argument); });
    }

    for (const QString& line : argumentStatusLines(m_arguments))
        sendingPage->statusReport().addStatusLine(line);

    runStartupStep(QStringLiteral("przygotowanie list plików"), [this] { sendingPage->prepareList(); });

    sendingPage->hidePassword();

    runStartupStep(QStringLiteral("generowanie hasła"), [this] { sendingPage->package().generatePassword(); });
    runStartupStep(QStringLiteral("generowanie nazwy pliku"), [this] { sendingPage->package().generateName(); });

    if (logo) {
        logo->hide();
        delete logo;
        logo = nullptr;
    }

    m_inStartup = false;
    if (m_terminateAfterStartup)
        emit terminateRequested();
}

void Tmain::closeEvent(QCloseEvent* event)
{
    // A close that gets through while an archive or a download is being waited for would
    // run the close handler in the middle of that operation.
    if (TaskPolling::isWaiting()) {
        event->ignore();
        return;
    }
    FormClose(event);
}

void Tmain::FormClose(QCloseEvent* event)
{
    WindowPlacement::save(this, kPlacementGroup);
    if (!sendingPage->package().mayClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void Tmain::end_btnClick()
{
    close();
}

void Tmain::Oprogramie1Click()
{
    if (frmAbout)
        m_dialogs.execModal(frmAbout);
}

void Tmain::Konfiguracja1Click()
{
    {
        const QSignalBlocker pages(rPageControlEx1);
        rPageControlEx1->setCurrentWidget(konfiguracja_ts);
    }
    rPageControlEx1Change(this);
}

void Tmain::Zakocz1Click()
{
    requestTermination();
}

void Tmain::requestTermination()
{
    // The start-up sequence runs before the event loop; an end asked for in one of its
    // steps would only close the next message box of the sequence, so it waits for the end.
    if (m_inStartup)
        m_terminateAfterStartup = true;
    else
        emit terminateRequested();
}

void Tmain::Sprawddostpnonowychwersjiprogramu1Click()
{
    if (aktualizacja_http)
        m_dialogs.execModal(aktualizacja_http);
}

void Tmain::dragEnterEvent(QDragEnterEvent* event)
{
    // A drop would change the package while a send or a build works on it.
    if (event->mimeData()->hasUrls() && !sendingPage->isWorking())
        event->acceptProposedAction();
}

void Tmain::dropEvent(QDropEvent* event)
{
    if (sendingPage->isWorking())
        return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    sendingPage->WMDropFiles(paths);
}

void Tmain::Usu1Click()
{
    sendingPage->removeSelectedFile();
}

void Tmain::applyResend(const ResendResult& result)
{
    sendingPage->applyResend(result);
    const QSignalBlocker pages(rPageControlEx1);
    rPageControlEx1->setCurrentWidget(wysylanie_ts);
}
