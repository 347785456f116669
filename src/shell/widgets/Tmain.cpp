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
#include "platform/widgets/ImageButton.h"
#include "platform/widgets/Pictures.h"
#include "platform/widgets/ReadableLabel.h"
#include "platform/widgets/SearchMemo.h"
#include "platform/widgets/WindowPlacement.h"
#include "shell/widgets/MemoReport.h"
#include "shell/widgets/Taktualizacja_http.h"
#include "shell/widgets/TfrmAbout.h"
#include "shell/widgets/Tlogo.h"
#include "shell/widgets/WorkLock.h"
#include "store/SettingsRecord.h"
#include "store/TDataModule1.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

using Controls::captionFor;
using Controls::named;

namespace {

const QString kPlacementGroup = QStringLiteral("main");
// The sending page's groups sit close to their frames, so the page fits a laptop screen.
const QMargins kGroupMargins(6, 4, 6, 4);

QGroupBox* group(const char* name, const QString& title, QWidget* parent)
{
    return named(new QGroupBox(title, parent), name);
}

// A flat image button: the picture drawn at pictureSide pixels, placed with the caption by
// layout in a button of the given size. A font larger than the one the size was made for
// widens and heightens a captioned button, so that its caption is never cut. A button
// without a caption is named for assistive technology by its hint.
ImageButton* flatImageButton(const char* name, const QString& caption, const QString& hint, Pictures::Icon picture,
                             ImageButton::Layout layout, const QSize& size, int pictureSide, QWidget* parent)
{
    auto* button = named(new ImageButton(parent), name);
    button->setText(caption);
    button->setPictureLayout(layout);
    button->setPicture(Pictures::icon(picture).pixmap(pictureSide, pictureSide));
    if (!hint.isEmpty())
        button->setToolTip(hint);
    if (caption.isEmpty() && !hint.isEmpty())
        button->setAccessibleName(hint);
    QSize fixed = size;
    if (!caption.isEmpty()) {
        const QSize extent = button->captionExtent();
        const bool stacked = layout == ImageButton::Layout::GlyphTop || layout == ImageButton::Layout::GlyphBottom;
        const QSize content =
            stacked ? QSize(qMax(pictureSide, extent.width()), pictureSide + button->spacing() + extent.height())
                    : QSize(pictureSide + button->spacing() + extent.width(), qMax(pictureSide, extent.height()));
        // Room for the pressed shift and the frame.
        fixed = fixed.expandedTo(content + QSize(6, 6));
    }
    button->setFixedSize(fixed);
    return button;
}

QCheckBox* checkBox(const char* name, const QString& caption, QWidget* parent)
{
    return named(new QCheckBox(caption, parent), name);
}

QTreeWidget* listView(const char* name, QWidget* parent)
{
    auto* list = named(new QTreeWidget(parent), name);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setColumnCount(0);
    return list;
}

QToolButton* toolButton(const char* name, const QString& caption, Pictures::Icon picture, QToolBar* bar)
{
    auto* button = named(new QToolButton(bar), name);
    button->setText(caption);
    button->setIcon(Pictures::icon(picture));
    button->setToolButtonStyle(bar->toolButtonStyle());
    button->setIconSize(bar->iconSize());
    bar->addWidget(button);
    return button;
}

void popupOn(QAbstractItemView* view, QMenu* menu)
{
    QObject::connect(view, &QWidget::customContextMenuRequested, menu,
                     [view, menu](const QPoint& at) { menu->popup(view->viewport()->mapToGlobal(at)); });
}

} // namespace

Tmain::Tmain(Dialogs& dialogs, AppState& state, const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), m_dialogs(dialogs), m_state(state), fileList1(state.fileList1), m_arguments(arguments),
      m_reporter(dialogs)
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
    wysylanie_ts = buildSendingPage();
    archiwum_ts = buildArchivePage();
    konfiguracja_ts = buildSettingsPage();
    rPageControlEx1->addTab(wysylanie_ts, QStringLiteral("Wysyłanie"));
    rPageControlEx1->addTab(archiwum_ts, QStringLiteral("Archiwum"));
    rPageControlEx1->addTab(konfiguracja_ts, QStringLiteral("Konfiguracja"));
    setCentralWidget(rPageControlEx1);
    m_statusReport = std::make_unique<MemoReport>(rMemoEx1, ProgressBar1, save_file_to_cloud_chk);
    m_package = std::make_unique<PackageSession>(m_state.package, m_dialogs, *m_statusReport);
    passwordOptionsChange();
    connectHandlers();
    setupFileList();

    resize(723, 726);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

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
    archivePage->setDataModule(DataModule1);
    // The address book reads nothing before its first show, so the database may still be
    // attached later in the start-up.
    if (frmOdbiorca && DataModule1)
        frmOdbiorca->setUp(*DataModule1, m_dialogs);
    frmQRCode = windows.frmQRCode;
    aktualizacja_http = windows.aktualizacja_http;
    if (aktualizacja_http) {
        aktualizacja_http->connectMainWindow(
            m_dialogs, {[this](const QString& line) { rMemoEx1->appendPlainText(line); },
                        [this](const QString& url) {
                            rURLLabel1->setText(
                                QStringLiteral("<a href=\"%1\">Pobierz aktualizację</a>").arg(url.toHtmlEscaped()));
                            rURLLabel1->show();
                        },
                        [this] { requestTermination(); }});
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

    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    Jakopliki1 = named(PopupMenu1->addAction(QStringLiteral("Jako pliki")), "Jakopliki1");
    PopupMenu2 = named(new QMenu(this), "PopupMenu2");
    Usu1 = named(PopupMenu2->addAction(QStringLiteral("Usuń")), "Usu1");
}

QWidget* Tmain::buildSendingPage()
{
    using Pictures::Icon;
    constexpr auto Top = ImageButton::Layout::GlyphTop;
    constexpr auto Left = ImageButton::Layout::GlyphLeft;
    auto* page = named(new QWidget(this), "wysylanie_ts");

    // Files to send: the tool bar and, beneath it, the same three actions as image buttons.
    Panel1 = group("Panel1", QStringLiteral("Pliki do wysłania"), page);
    ToolBar1 = named(new QToolBar(Panel1), "ToolBar1");
    ToolBar1->setIconSize(QSize(48, 48));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolButton1 = toolButton("ToolButton1", QStringLiteral("Dodaj plik"), Icon::AddFile, ToolBar1);
    ToolButton3 = toolButton("ToolButton3", QStringLiteral("Dodaj folder"), Icon::AddFolder, ToolBar1);
    ToolButton3->setMenu(PopupMenu1);
    ToolButton3->setPopupMode(QToolButton::MenuButtonPopup);
    ToolButton2 = toolButton("ToolButton2", QStringLiteral("Wyczyść listę"), Icon::ClearList, ToolBar1);
    Button1 = flatImageButton("Button1", QStringLiteral("Dodaj plik"), QStringLiteral("Dodaj plik"), Icon::AddFile, Top,
                              QSize(70, 80), 48, Panel1);
    Button2 = flatImageButton("Button2", QStringLiteral("Dodaj folder"), QStringLiteral("Dodaj folder"),
                              Icon::AddFolder, Top, QSize(82, 80), 48, Panel1);
    PNGSpeedButton1 = flatImageButton("PNGSpeedButton1", QStringLiteral("Wyczyść listę"),
                                      QStringLiteral("Wyczyść listę"), Icon::ClearList, Top, QSize(82, 80), 48, Panel1);
    auto* filesButtons = new QHBoxLayout;
    filesButtons->addWidget(Button1);
    filesButtons->addWidget(Button2);
    filesButtons->addWidget(PNGSpeedButton1);
    filesButtons->addStretch(1);
    // Tool bar and image buttons are both 80 pixels tall; close together they leave the
    // window its height.
    auto* panel1Layout = new QVBoxLayout(Panel1);
    panel1Layout->setContentsMargins(4, 0, 4, 0);
    panel1Layout->setSpacing(0);
    panel1Layout->addWidget(ToolBar1);
    panel1Layout->addLayout(filesButtons);

    // Recipients.
    rGroupBox1 = group("rGroupBox1", QStringLiteral("Odbiorca"), page);
    file_to_edt = named(new QLineEdit(rGroupBox1), "file_to_edt");
    pass_to_edt = named(new QLineEdit(rGroupBox1), "pass_to_edt");
    address_book_btn =
        flatImageButton("address_book_btn", QString(), QStringLiteral("Wybierz odbiorcę pliku i odbiorcę hasła"),
                        Icon::AddressBook, Left, QSize(58, 45), 48, rGroupBox1);
    address_book_file_btn = flatImageButton("address_book_file_btn", QString(), QString(), Icon::AddressBookFile, Left,
                                            QSize(28, 24), 24, rGroupBox1);
    address_book_file_btn->setAccessibleName(QStringLiteral("Odbiorca pliku z książki adresowej"));
    address_book_pass__btn = flatImageButton("address_book_pass__btn", QString(), QString(), Icon::AddressBookPass,
                                             Left, QSize(28, 24), 24, rGroupBox1);
    address_book_pass__btn->setAccessibleName(QStringLiteral("Odbiorca hasła z książki adresowej"));
    PNGSpeedButton3 = flatImageButton("PNGSpeedButton3", QString(), QString(), Icon::AddRecipient, Left, QSize(28, 24),
                                      24, rGroupBox1);
    PNGSpeedButton3->setAccessibleName(QStringLiteral("Dodaj odbiorców do książki adresowej"));
    auto* recipients = new QGridLayout(rGroupBox1);
    recipients->setContentsMargins(kGroupMargins);
    recipients->addWidget(captionFor(file_to_edt, QStringLiteral("Odbiorca pliku (adres email)"), rGroupBox1), 0, 0, 1,
                          2);
    recipients->addWidget(file_to_edt, 1, 0);
    recipients->addWidget(address_book_file_btn, 1, 1);
    recipients->addWidget(
        captionFor(pass_to_edt, QStringLiteral("Odbiorca hasła (telefon komórkowy lub adres email)"), rGroupBox1), 2, 0,
        1, 2);
    recipients->addWidget(pass_to_edt, 3, 0);
    recipients->addWidget(address_book_pass__btn, 3, 1);
    recipients->addWidget(address_book_btn, 0, 2, 3, 1);
    recipients->addWidget(PNGSpeedButton3, 3, 2, Qt::AlignLeft);
    recipients->setColumnStretch(0, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(Panel1);
    top->addWidget(rGroupBox1, 1);

    // Password options above the file list.
    Panel3 = named(new QWidget(page), "Panel3");
    rGroupBox2 = group("rGroupBox2", QStringLiteral("Hasło"), Panel3);
    rHTMLLabel1 = named(new ReadableLabel(QStringLiteral("*************"), rGroupBox2), "rHTMLLabel1");
    rHTMLLabel1->setTextFormat(Qt::RichText);
    rHTMLLabel1->setToolTip(QStringLiteral("Kliknij aby skopiować do schowka"));
    rHTMLLabel1->setAccessibleName(QStringLiteral("Hasło"));
    rHTMLLabel1->setCursor(Qt::PointingHandCursor);
    rHTMLLabel1->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont passwordFont = rHTMLLabel1->font();
    passwordFont.setFamily(QStringLiteral("monospace"));
    passwordFont.setStyleHint(QFont::Monospace);
    passwordFont.setPointSizeF(passwordFont.pointSizeF() * 1.4);
    passwordFont.setBold(true);
    rHTMLLabel1->setFont(passwordFont);
    rHTMLLabel1->installEventFilter(this);
    refresh_password_btn = flatImageButton("refresh_password_btn", QString(), QStringLiteral("Wygeneruj nowe hasło"),
                                           Icon::Refresh, Left, QSize(26, 24), 24, rGroupBox2);
    show_password_chk = checkBox("show_password_chk", QStringLiteral("wyświetlaj hasło"), rGroupBox2);
    no_similar_chars_chk =
        checkBox("no_similar_chars_chk", QStringLiteral("unikaj niejednoznacznych znaków"), rGroupBox2);
    no_similar_chars_chk->setChecked(true);
    use_special_chars_chk = checkBox("use_special_chars_chk", QStringLiteral("znaki specjalne"), rGroupBox2);
    use_digits_chk = checkBox("use_digits_chk", QStringLiteral("cyfry"), rGroupBox2);
    pass_length_edtnum = named(new QSpinBox(rGroupBox2), "pass_length_edtnum");
    pass_length_edtnum->setRange(1, 40);
    pass_length_edtnum->setValue(8);
    auto* password = new QGridLayout(rGroupBox2);
    password->setContentsMargins(kGroupMargins);
    password->setVerticalSpacing(2);
    password->addWidget(rHTMLLabel1, 0, 0, 1, 3);
    password->addWidget(refresh_password_btn, 0, 3);
    password->addWidget(show_password_chk, 0, 4);
    password->addWidget(no_similar_chars_chk, 1, 0);
    password->addWidget(use_special_chars_chk, 1, 1);
    password->addWidget(use_digits_chk, 1, 2);
    auto* length = new QHBoxLayout;
    // A caption that may wrap would make the list below keep its full height on a small screen.
    QLabel* lengthCaption = captionFor(pass_length_edtnum, QStringLiteral("Długość hasła"), rGroupBox2);
    lengthCaption->setWordWrap(false);
    length->addWidget(lengthCaption);
    length->addWidget(pass_length_edtnum);
    password->addLayout(length, 1, 3, 1, 2, Qt::AlignLeft);
    password->setColumnStretch(2, 1);
    password->setColumnStretch(4, 1);

    ListView1 = listView("ListView1", Panel3);
    ListView1->setAccessibleName(QStringLiteral("Pliki do wysłania"));
    // The list gives way first on a small screen: its header and a row stay.
    ListView1->setMinimumHeight(ListView1->fontMetrics().height() * 3 + 8);
    popupOn(ListView1, PopupMenu2);
    Controls::menuByKeyboard(ListView1);
    ListView1->installEventFilter(this);
    auto* panel3Layout = new QVBoxLayout(Panel3);
    panel3Layout->setContentsMargins(0, 0, 0, 0);
    panel3Layout->addWidget(rGroupBox2);
    panel3Layout->addWidget(ListView1, 1);

    // Sending options.
    rGroupBox3 = group("rGroupBox3", QStringLiteral("Opcje wysyłki"), page);
    file_location_edt = named(new QLineEdit(rGroupBox3), "file_location_edt");
    choose_folder_btn = flatImageButton("choose_folder_btn", QString(), QStringLiteral("Wybierz folder"),
                                        Icon::ChooseFolder, Left, QSize(26, 24), 24, rGroupBox3);
    refresh_file_name_btn = flatImageButton("refresh_file_name_btn", QString(), QString(), Icon::Refresh, Left,
                                            QSize(26, 24), 24, rGroupBox3);
    refresh_file_name_btn->setAccessibleName(QStringLiteral("Nowa nazwa pliku"));
    encrypt_filenames_in_archive_chk =
        checkBox("encrypt_filenames_in_archive_chk", QStringLiteral("zaszyfruj nazwy plików w archiwum"), rGroupBox3);
    save_file_to_cloud_chk =
        checkBox("save_file_to_cloud_chk", QStringLiteral("umieść plik w chmurze i dołącz link do niego"), rGroupBox3);
    rMemoEx2 = named(new QPlainTextEdit(rGroupBox3), "rMemoEx2");
    rMemoEx2->setTabChangesFocus(true);
    // Three lines when there is room, two on a small screen.
    const int memoLine = rMemoEx2->fontMetrics().lineSpacing();
    rMemoEx2->setMinimumHeight(memoLine * 2 + 12);
    rMemoEx2->setMaximumHeight(memoLine * 3 + 12);
    auto* options = new QGridLayout(rGroupBox3);
    options->setContentsMargins(kGroupMargins);
    options->setVerticalSpacing(3);
    // One line each: a caption that wraps makes the group's height depend on its width,
    // which the page's layout does not ask, and the memo beneath would be cut.
    QLabel* locationCaption = captionFor(file_location_edt, QStringLiteral("Lokalizacja i nazwa pliku"), rGroupBox3);
    locationCaption->setWordWrap(false);
    QLabel* memoCaption =
        captionFor(rMemoEx2, QStringLiteral("Dodatkowa treść dodawana do wiadomości email"), rGroupBox3);
    memoCaption->setWordWrap(false);
    options->addWidget(locationCaption, 0, 0, 1, 3);
    options->addWidget(file_location_edt, 1, 0);
    options->addWidget(choose_folder_btn, 1, 1);
    options->addWidget(refresh_file_name_btn, 1, 2);
    options->addWidget(encrypt_filenames_in_archive_chk, 2, 0, 1, 3);
    options->addWidget(save_file_to_cloud_chk, 3, 0, 1, 3);
    options->addWidget(memoCaption, 4, 0, 1, 3);
    options->addWidget(rMemoEx2, 5, 0, 1, 3);
    options->setColumnStretch(0, 1);

    // Status.
    rGroupBox4 = group("rGroupBox4", QStringLiteral("Status i komunikaty"), page);
    rMemoEx1 = named(new SearchMemo(rGroupBox4), "rMemoEx1");
    rMemoEx1->setReadOnly(true);
    rMemoEx1->setAccessibleName(QStringLiteral("Status i komunikaty"));
    // The memo takes the height that the options beside it need, not its own size hint.
    rMemoEx1->setMinimumHeight(rMemoEx1->fontMetrics().lineSpacing() * 3 + 12);
    rMemoEx1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    ProgressBar1 = named(new QProgressBar(rGroupBox4), "ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setAccessibleName(QStringLiteral("Postęp"));
    auto* status = new QVBoxLayout(rGroupBox4);
    status->setContentsMargins(kGroupMargins);
    status->addWidget(rMemoEx1, 1);
    status->addWidget(ProgressBar1);

    // The three main buttons are centred on columns 3, 5 and 7 of nine equal columns. Each may
    // grow over half of the neighbouring columns, which keeps its centre where it belongs.
    Panel2 = named(new QWidget(page), "Panel2");
    send_btn = flatImageButton("send_btn", QStringLiteral("&Wyślij"), QStringLiteral("Wyślij"), Icon::Send, Top,
                               QSize(68, 73), 48, Panel2);
    preview_btn = flatImageButton("preview_btn", QStringLiteral("Pod&gląd pliku"), QString(), Icon::Preview, Top,
                                  QSize(83, 73), 48, Panel2);
    end_btn =
        flatImageButton("end_btn", QStringLiteral("&Zakończ"), QString(), Icon::Exit, Top, QSize(68, 73), 48, Panel2);
    rURLLabel1 = named(new QLabel(QStringLiteral("<a href=\"\">Pobierz aktualizację</a>"), Panel2), "rURLLabel1");
    rURLLabel1->setTextFormat(Qt::RichText);
    rURLLabel1->setOpenExternalLinks(true);
    rURLLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rURLLabel1->hide();
    auto* buttons = new QGridLayout(Panel2);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setHorizontalSpacing(0);
    for (int halfColumn = 0; halfColumn < 18; ++halfColumn)
        buttons->setColumnStretch(halfColumn, 1);
    buttons->addWidget(send_btn, 0, 3, 1, 4, Qt::AlignHCenter);
    buttons->addWidget(preview_btn, 0, 7, 1, 4, Qt::AlignHCenter);
    buttons->addWidget(end_btn, 0, 11, 1, 4, Qt::AlignHCenter);
    buttons->addWidget(rURLLabel1, 0, 15, 1, 3);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(rGroupBox3, 1);
    bottom->addWidget(rGroupBox4, 1);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(3);
    layout->addLayout(top);
    layout->addWidget(Panel3, 1);
    layout->addLayout(bottom);
    layout->addWidget(Panel2);
    return page;
}

QWidget* Tmain::buildArchivePage()
{
    archivePage = new ArchivePage(m_dialogs, this);
    archivePage->setFileOpener(m_fileOpener);
    archivePage->setPackageReadyCheck([this] { return m_package && m_package->isReady(); });
    popupOn(archivePage->ListView2(), PopupMenu2);
    connect(archivePage, &ArchivePage::resendReady, this, &Tmain::applyResend);
    connect(archivePage, &ArchivePage::endRequested, this, &Tmain::end_btnClick);
    return archivePage;
}

void Tmain::setFileOpener(FileOpener* opener)
{
    m_fileOpener = opener ? opener : &m_desktopOpener;
    archivePage->setFileOpener(m_fileOpener);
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
    save_config_btn = toolButton("save_config_btn", QStringLiteral("Zapisz"), Icon::Save, ToolBar2);
    ToolBar2->addSeparator();
    ToolButton4 = toolButton("ToolButton4", QStringLiteral("Importuj"), Icon::Import, ToolBar2);
    ToolButton5 = toolButton("ToolButton5", QStringLiteral("Eksportuj"), Icon::Export, ToolBar2);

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
    connect(Jakopliki1, &QAction::triggered, this, &Tmain::Jakopliki1Click);
    connect(Usu1, &QAction::triggered, this, &Tmain::Usu1Click);

    // Only a page change by the user runs the handler; pages set in code block the signal.
    connect(rPageControlEx1, &QTabWidget::currentChanged, this, [this] { rPageControlEx1Change(rPageControlEx1); });

    connect(ToolButton1, &QToolButton::clicked, this, &Tmain::Button1Click);
    connect(Button1, &QPushButton::clicked, this, &Tmain::Button1Click);
    connect(ToolButton3, &QToolButton::clicked, this, &Tmain::Button2Click);
    connect(Button2, &QPushButton::clicked, this, &Tmain::Button2Click);
    connect(ToolButton2, &QToolButton::clicked, this, &Tmain::PNGSpeedButton1Click);
    connect(PNGSpeedButton1, &QPushButton::clicked, this, &Tmain::PNGSpeedButton1Click);
    connect(ListView1, &QAbstractItemView::doubleClicked, this, &Tmain::ListView1DblClick);
    connect(encrypt_filenames_in_archive_chk, &QCheckBox::toggled, this, &Tmain::encrypt_filenames_in_archive_chkClick);
    connect(file_location_edt, &QLineEdit::textChanged, this, &Tmain::file_location_edtChange);

    connect(address_book_btn, &QPushButton::clicked, this, &Tmain::address_book_btnClick);
    connect(address_book_file_btn, &QPushButton::clicked, this, &Tmain::address_book_file_btnClick);
    connect(address_book_pass__btn, &QPushButton::clicked, this, &Tmain::address_book_pass__btnClick);
    connect(PNGSpeedButton3, &QPushButton::clicked, this, &Tmain::PNGSpeedButton3Click);

    connect(show_password_chk, &QCheckBox::toggled, this, &Tmain::show_password_chkClick);
    for (QCheckBox* option : {no_similar_chars_chk, use_special_chars_chk, use_digits_chk})
        connect(option, &QCheckBox::toggled, this, &Tmain::passwordOptionsChange);
    connect(pass_length_edtnum, &QSpinBox::valueChanged, this, &Tmain::passwordOptionsChange);
    connect(pass_length_edtnum, &QSpinBox::editingFinished, this, &Tmain::passwordOptionsChange);
    // The text as typed, before the field corrects it.
    connect(pass_length_edtnum->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, &Tmain::passwordOptionsChange);
    connect(m_package.get(), &PackageSession::passwordChanged, this, &Tmain::show_password_chkClick);
    connect(m_package.get(), &PackageSession::locationChanged, this, &Tmain::showLocation);
    connect(refresh_password_btn, &QPushButton::clicked, this, &Tmain::refresh_password_btnClick);
    connect(refresh_file_name_btn, &QPushButton::clicked, this, &Tmain::refresh_file_name_btnClick);
    connect(choose_folder_btn, &QPushButton::clicked, this, &Tmain::choose_folder_btnClick);

    connect(send_btn, &QPushButton::clicked, this, &Tmain::send_btnClick);
    connect(preview_btn, &QPushButton::clicked, this, &Tmain::preview_btnClick);
    WorkLock::takeDoubleClickAsOne(send_btn);
    WorkLock::takeDoubleClickAsOne(preview_btn);
    if (QWidget* resend = archivePage ? archivePage->findChild<QWidget*>(QStringLiteral("wyslij_plik_ponownie_btn"))
                                      : nullptr)
        WorkLock::takeDoubleClickAsOne(resend);
    connect(end_btn, &QPushButton::clicked, this, &Tmain::end_btnClick);
}

void Tmain::FormCreate()
{
    m_package->setFileContent(QStringList());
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

    runStartupStep(QStringLiteral("położenie okna"), [this] { WindowPlacement::restore(this, kPlacementGroup); });

    // The settings load is also the connection's first use. Without a database it could
    // only fail a second time over the error already reported.
    if (m_databaseAvailable && !runStartupStep(QStringLiteral("wczytywanie ustawień"), [this] { load_config(); }))
        m_databaseAvailable = false;

    save_config_btn->setEnabled(false);

    for (const QString& argument : std::as_const(m_arguments)) {
        runStartupStep(QStringLiteral("plik z wiersza poleceń %1").arg(argument), [this, &argument] {
            LV_InsertFiles(argument, ListView1, fileList1, QFileInfo(argument).isDir());
        });
    }

    for (const QString& line : argumentStatusLines(m_arguments))
        rMemoEx1->appendPlainText(line);

    runStartupStep(QStringLiteral("przygotowanie list plików"), [this] { preparelistview(ListView1, fileList1); });

    show_password_chk->setChecked(false);

    runStartupStep(QStringLiteral("generowanie hasła"), [this] { m_package->generatePassword(); });
    runStartupStep(QStringLiteral("generowanie nazwy pliku"), [this] { m_package->generateName(); });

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
    if (!m_package->mayClose()) {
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
    if (event->mimeData()->hasUrls() && !m_working)
        event->acceptProposedAction();
}

void Tmain::dropEvent(QDropEvent* event)
{
    if (m_working)
        return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    WMDropFiles(paths);
}

bool Tmain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == rHTMLLabel1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        rHTMLLabel1Click();
        return true;
    }
    if (watched == ListView1 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        Usu1Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
