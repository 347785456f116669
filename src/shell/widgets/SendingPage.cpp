/*
 * Builds the sending page's widgets and layouts, connects them to the page's handlers, and creates
 * its status report and package session. The constructor's order matters. build() makes the
 * widgets that MemoReport wraps, the report must exist before the PackageSession that writes to
 * it, and connectHandlers() needs that session to connect its signals. The setters store what the
 * start-up makes later; until they run, those pointers stay null and the database counts as
 * unavailable. The page also filters the file list's keys so that a plain Delete removes the
 * selected row.
 */
#include "shell/widgets/SendingPage.h"

#include "model/AppState.h"
#include "package/PackageSession.h"
#include "platform/Dialogs.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/ImageButton.h"
#include "platform/widgets/Pictures.h"
#include "platform/widgets/ReadableLabel.h"
#include "platform/widgets/SearchMemo.h"
#include "shell/widgets/MemoReport.h"
#include "shell/widgets/WorkLock.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using Controls::captionFor;
using Controls::named;
using Controls::toolButton;

namespace {

// The sending page's groups sit close to their frames, so the page fits a laptop screen.
const QMargins kGroupMargins(6, 4, 6, 4);

// Gives the new box its object name through named, so each group can be told apart by name like
// the other controls.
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
    // With an empty hint the button gets no tool tip, and, lacking a caption, no accessible name
    // here either; such callers set one themselves.
    if (!hint.isEmpty())
        button->setToolTip(hint);
    if (caption.isEmpty() && !hint.isEmpty())
        button->setAccessibleName(hint);
    // The given size is a floor that only a caption can raise. A button without a caption keeps
    // exactly the size it was given.
    QSize fixed = size;
    if (!caption.isEmpty()) {
        // The stacked layouts add the picture and caption heights and take the wider of the two.
        // The side-by-side layouts add the widths and take the taller.
        const QSize extent = button->captionExtent();
        const bool stacked = layout == ImageButton::Layout::GlyphTop || layout == ImageButton::Layout::GlyphBottom;
        const QSize content =
            stacked ? QSize(qMax(pictureSide, extent.width()), pictureSide + button->spacing() + extent.height())
                    : QSize(pictureSide + button->spacing() + extent.width(), qMax(pictureSide, extent.height()));
        // Room for the pressed shift and the frame.
        fixed = fixed.expandedTo(content + QSize(6, 6));
    }
    // A fixed size keeps the layouts from stretching or squeezing the button.
    button->setFixedSize(fixed);
    return button;
}

QCheckBox* checkBox(const char* name, const QString& caption, QWidget* parent)
{
    return named(new QCheckBox(caption, parent), name);
}

// A flat, read-only list with one selectable row at a time. The custom context menu policy makes
// the view emit customContextMenuRequested instead of showing a default menu.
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

} // namespace

SendingPage::SendingPage(Dialogs& dialogs, AppState& state, QWidget* parent)
    : QWidget(parent), m_dialogs(dialogs), m_state(state), fileList1(state.fileList1)
{
    setObjectName(QStringLiteral("wysylanie_ts"));
    build();
    // The report wraps widgets that build() has just made, so it cannot be created before build().
    m_statusReport = std::make_unique<MemoReport>(rMemoEx1, ProgressBar1, save_file_to_cloud_chk);
    // The session holds the report by reference. m_package is declared after m_statusReport, so it
    // is destroyed first and never outlives the report.
    m_package = std::make_unique<PackageSession>(m_state.package, m_dialogs, *m_statusReport);
    // One run at start-up hands the draft the initial option values: unambiguous characters on,
    // length 8.
    passwordOptionsChange();
    // Runs after m_package exists, because it connects the session's passwordChanged and
    // locationChanged signals.
    connectHandlers();
    setupFileList();
}

// Defined here, where MemoReport and PackageSession are complete types, as the unique_ptr members
// need for their deletion.
SendingPage::~SendingPage() = default;

void SendingPage::setDataModule(TDataModule1* dataModule)
{
    DataModule1 = dataModule;
}

void SendingPage::setDatabaseAvailable(bool available)
{
    m_databaseAvailable = available;
}

void SendingPage::setSettingsRecord(SettingsRecord* record)
{
    config_query = record;
}

void SendingPage::setAddressBook(TfrmOdbiorca* window)
{
    frmOdbiorca = window;
}

void SendingPage::setServices(Services* services)
{
    m_services = services;
}

void SendingPage::setFileOpener(FileOpener* opener)
{
    // A null opener falls back to the desktop opener, so m_fileOpener is never null and
    // fileOpener() can dereference it without a check.
    m_fileOpener = opener ? opener : &m_desktopOpener;
}

void SendingPage::showUpdateLink(const QString& url)
{
    // The URL is HTML-escaped, so a quote or angle bracket in it cannot break the anchor's
    // attribute. The label opens the link itself through setOpenExternalLinks.
    rURLLabel1->setText(QStringLiteral("<a href=\"%1\">Pobierz aktualizację</a>").arg(url.toHtmlEscaped()));
    rURLLabel1->show();
}

void SendingPage::addWorkControl(QWidget* control)
{
    // Only the pointer is kept; the page does not own the control.
    m_otherWorkControls.append(control);
}

void SendingPage::hidePassword()
{
    // Unchecking fires toggled and so show_password_chkClick, but only when the box was checked;
    // if it is already unchecked, nothing runs.
    show_password_chk->setChecked(false);
}

void SendingPage::build()
{
    using Pictures::Icon;
    constexpr auto Top = ImageButton::Layout::GlyphTop;
    constexpr auto Left = ImageButton::Layout::GlyphLeft;
    QWidget* const page = this;

    // The menu belongs to the page, not to the tool bar, and is attached to ToolButton3 below.
    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    Jakopliki1 = named(PopupMenu1->addAction(QStringLiteral("Jako pliki")), "Jakopliki1");

    // Files to send: the tool bar and, beneath it, the same three actions as image buttons.
    Panel1 = group("Panel1", QStringLiteral("Pliki do wysłania"), page);
    ToolBar1 = named(new QToolBar(Panel1), "ToolBar1");
    ToolBar1->setIconSize(QSize(48, 48));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolButton1 = toolButton("ToolButton1", QStringLiteral("Dodaj plik"), Pictures::icon(Icon::AddFile), ToolBar1);
    ToolButton3 = toolButton("ToolButton3", QStringLiteral("Dodaj folder"), Pictures::icon(Icon::AddFolder), ToolBar1);
    // In MenuButtonPopup mode, pressing the button's main part emits clicked (Button2Click), and
    // only its arrow opens the menu with Jakopliki1.
    ToolButton3->setMenu(PopupMenu1);
    ToolButton3->setPopupMode(QToolButton::MenuButtonPopup);
    Controls::menuByKeyboard(ToolButton3);
    ToolButton2 = toolButton("ToolButton2", QStringLiteral("Wyczyść listę"), Pictures::icon(Icon::ClearList), ToolBar1);
    // Each image button repeats a tool bar action and calls the same slot (see connectHandlers).
    // The given sizes are minimums that a larger font widens.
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
    // Zero top and bottom margins and zero spacing keep the two 80-pixel rows from adding height.
    panel1Layout->setContentsMargins(4, 0, 4, 0);
    panel1Layout->setSpacing(0);
    panel1Layout->addWidget(ToolBar1);
    panel1Layout->addLayout(filesButtons);

    // Recipients.
    rGroupBox1 = group("rGroupBox1", QStringLiteral("Odbiorca"), page);
    file_to_edt = named(new QLineEdit(rGroupBox1), "file_to_edt");
    pass_to_edt = named(new QLineEdit(rGroupBox1), "pass_to_edt");
    // This button has no caption, so its hint also becomes its accessible name inside
    // flatImageButton.
    address_book_btn =
        flatImageButton("address_book_btn", QString(), QStringLiteral("Wybierz odbiorcę pliku i odbiorcę hasła"),
                        Icon::AddressBook, Left, QSize(58, 45), 48, rGroupBox1);
    // This button has neither a caption nor a hint, so flatImageButton names it for no one, and
    // its accessible name is set on the next line. The same holds for the next two buttons.
    address_book_file_btn = flatImageButton("address_book_file_btn", QString(), QString(), Icon::AddressBookFile, Left,
                                            QSize(28, 24), 24, rGroupBox1);
    address_book_file_btn->setAccessibleName(QStringLiteral("Odbiorca pliku z książki adresowej"));
    address_book_pass__btn = flatImageButton("address_book_pass__btn", QString(), QString(), Icon::AddressBookPass,
                                             Left, QSize(28, 24), 24, rGroupBox1);
    address_book_pass__btn->setAccessibleName(QStringLiteral("Odbiorca hasła z książki adresowej"));
    PNGSpeedButton3 = flatImageButton("PNGSpeedButton3", QString(), QString(), Icon::AddRecipient, Left, QSize(28, 24),
                                      24, rGroupBox1);
    PNGSpeedButton3->setAccessibleName(QStringLiteral("Dodaj odbiorców do książki adresowej"));
    // Each caption spans two columns, over its field and the small book button. address_book_btn
    // fills rows 0 to 2 of the third column, and PNGSpeedButton3 sits beneath it on row 3.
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
    // Only the recipients group stretches, so the files panel keeps the width its buttons need.
    top->addWidget(rGroupBox1, 1);

    // Password options above the file list.
    Panel3 = named(new QWidget(page), "Panel3");
    rGroupBox2 = group("rGroupBox2", QStringLiteral("Hasło"), Panel3);
    // The label starts with asterisks and shows no password until show_password_chkClick puts one
    // there.
    rHTMLLabel1 = named(new ReadableLabel(QStringLiteral("*************"), rGroupBox2), "rHTMLLabel1");
    rHTMLLabel1->setTextFormat(Qt::RichText);
    rHTMLLabel1->setToolTip(QStringLiteral("Kliknij aby skopiować do schowka"));
    rHTMLLabel1->setAccessibleName(QStringLiteral("Hasło"));
    rHTMLLabel1->setCursor(Qt::PointingHandCursor);
    // Text selection is switched off so that a click reaches the label's press handling.
    rHTMLLabel1->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont passwordFont = rHTMLLabel1->font();
    passwordFont.setFamily(QStringLiteral("monospace"));
    passwordFont.setStyleHint(QFont::Monospace);
    // Example: a 10-point font becomes 14-point, bold and monospaced, so that look-alike
    // characters stay distinct.
    passwordFont.setPointSizeF(passwordFont.pointSizeF() * 1.4);
    passwordFont.setBold(true);
    rHTMLLabel1->setFont(passwordFont);
    // The password is copied by click and by keyboard alike.
    rHTMLLabel1->makePressable(
        QStringLiteral("Kliknij albo naciśnij Enter, spację lub Ctrl+C, aby skopiować hasło do schowka"));
    refresh_password_btn = flatImageButton("refresh_password_btn", QString(), QStringLiteral("Wygeneruj nowe hasło"),
                                           Icon::Refresh, Left, QSize(26, 24), 24, rGroupBox2);
    show_password_chk = checkBox("show_password_chk", QStringLiteral("wyświetlaj hasło"), rGroupBox2);
    no_similar_chars_chk =
        checkBox("no_similar_chars_chk", QStringLiteral("unikaj niejednoznacznych znaków"), rGroupBox2);
    no_similar_chars_chk->setChecked(true);
    use_special_chars_chk = checkBox("use_special_chars_chk", QStringLiteral("znaki specjalne"), rGroupBox2);
    use_digits_chk = checkBox("use_digits_chk", QStringLiteral("cyfry"), rGroupBox2);
    pass_length_edtnum = named(new QSpinBox(rGroupBox2), "pass_length_edtnum");
    // The length is kept between 1 and 40 and starts at 8.
    pass_length_edtnum->setRange(1, 40);
    pass_length_edtnum->setValue(8);
    auto* password = new QGridLayout(rGroupBox2);
    password->setContentsMargins(kGroupMargins);
    password->setVerticalSpacing(2);
    // Row 0: the password over three columns, then the refresh button and the show box. Row 1: the
    // three character options, then the length caption and field spanning the last two columns.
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
    // Columns 2 and 4 take the spare width, so the other columns stay at their natural size.
    password->setColumnStretch(2, 1);
    password->setColumnStretch(4, 1);

    ListView1 = listView("ListView1", Panel3);
    ListView1->setAccessibleName(QStringLiteral("Pliki do wysłania"));
    // The list gives way first on a small screen: its header and a row stay.
    ListView1->setMinimumHeight(ListView1->fontMetrics().height() * 3 + 8);
    Controls::menuByKeyboard(ListView1);
    // The page filters the list's key presses, so that eventFilter can take Delete.
    ListView1->installEventFilter(this);
    auto* panel3Layout = new QVBoxLayout(Panel3);
    panel3Layout->setContentsMargins(0, 0, 0, 0);
    panel3Layout->addWidget(rGroupBox2);
    // The list takes the spare height inside Panel3, and the password group keeps its own.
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
    // Tab moves the focus on instead of typing a tab character into the text.
    rMemoEx2->setTabChangesFocus(true);
    // Three lines when there is room, two on a small screen.
    const int memoLine = rMemoEx2->fontMetrics().lineSpacing();
    // Example: a line spacing of 16 gives a minimum of 44 and a maximum of 60 pixels.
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
    // With Ignored height the memo's size hint plays no part, so its height follows the group's
    // row. The minimum set above still keeps three lines.
    rMemoEx1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    ProgressBar1 = named(new QProgressBar(rGroupBox4), "ProgressBar1");
    // MemoReport::setMarquee restores the range 0 to 100 when the marquee ends, so the percentages
    // given to setProgress fit the same range.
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
    // With no spacing, the equal stretches alone decide the column widths, so the centres come out
    // exact.
    buttons->setHorizontalSpacing(0);
    for (int halfColumn = 0; halfColumn < 18; ++halfColumn)
        buttons->setColumnStretch(halfColumn, 1);
    // Example: send_btn spans half-columns 3 to 6, so its centre falls at boundary 5, the middle
    // of column 3 of nine. Preview's 7 to 10 centres at 9 (column 5), and end's 11 to 14 at 13
    // (column 7).
    buttons->addWidget(send_btn, 0, 3, 1, 4, Qt::AlignHCenter);
    buttons->addWidget(preview_btn, 0, 7, 1, 4, Qt::AlignHCenter);
    buttons->addWidget(end_btn, 0, 11, 1, 4, Qt::AlignHCenter);
    // The update link takes the last three half-columns, right of the main buttons, and is hidden
    // until showUpdateLink runs.
    buttons->addWidget(rURLLabel1, 0, 15, 1, 3);

    auto* bottom = new QHBoxLayout;
    // Options and status share the width equally.
    bottom->addWidget(rGroupBox3, 1);
    bottom->addWidget(rGroupBox4, 1);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(3);
    layout->addLayout(top);
    // Panel3 alone stretches vertically, so spare height goes to the file list, and the list is
    // also what gives way first.
    layout->addWidget(Panel3, 1);
    layout->addLayout(bottom);
    layout->addWidget(Panel2);
}

void SendingPage::connectHandlers()
{
    connect(Jakopliki1, &QAction::triggered, this, &SendingPage::Jakopliki1Click);
    // Each tool bar button and its image button twin run the same slot.
    connect(ToolButton1, &QToolButton::clicked, this, &SendingPage::Button1Click);
    connect(Button1, &QPushButton::clicked, this, &SendingPage::Button1Click);
    connect(ToolButton3, &QToolButton::clicked, this, &SendingPage::Button2Click);
    connect(Button2, &QPushButton::clicked, this, &SendingPage::Button2Click);
    connect(ToolButton2, &QToolButton::clicked, this, &SendingPage::PNGSpeedButton1Click);
    connect(PNGSpeedButton1, &QPushButton::clicked, this, &SendingPage::PNGSpeedButton1Click);
    connect(ListView1, &QAbstractItemView::doubleClicked, this, &SendingPage::ListView1DblClick);
    connect(encrypt_filenames_in_archive_chk, &QCheckBox::toggled, this,
            &SendingPage::encrypt_filenames_in_archive_chkClick);
    connect(file_location_edt, &QLineEdit::textChanged, this, &SendingPage::file_location_edtChange);

    connect(address_book_btn, &QPushButton::clicked, this, &SendingPage::address_book_btnClick);
    connect(address_book_file_btn, &QPushButton::clicked, this, &SendingPage::address_book_file_btnClick);
    connect(address_book_pass__btn, &QPushButton::clicked, this, &SendingPage::address_book_pass__btnClick);
    connect(PNGSpeedButton3, &QPushButton::clicked, this, &SendingPage::PNGSpeedButton3Click);

    connect(rHTMLLabel1, &ReadableLabel::pressed, this, &SendingPage::rHTMLLabel1Click);
    connect(show_password_chk, &QCheckBox::toggled, this, &SendingPage::show_password_chkClick);
    // Any change to a character option rewrites the draft through passwordOptionsChange.
    for (QCheckBox* option : {no_similar_chars_chk, use_special_chars_chk, use_digits_chk})
        connect(option, &QCheckBox::toggled, this, &SendingPage::passwordOptionsChange);
    // The length reaches passwordOptionsChange by three routes: a committed value, the end of
    // editing, and the raw text. One edit can therefore run it several times, which it must
    // tolerate.
    connect(pass_length_edtnum, &QSpinBox::valueChanged, this, &SendingPage::passwordOptionsChange);
    connect(pass_length_edtnum, &QSpinBox::editingFinished, this, &SendingPage::passwordOptionsChange);
    // The text as typed, before the field corrects it.
    connect(pass_length_edtnum->findChild<QLineEdit*>(), &QLineEdit::textChanged, this,
            &SendingPage::passwordOptionsChange);
    // A new password from the session is shown or masked again, following the show box.
    connect(m_package.get(), &PackageSession::passwordChanged, this, &SendingPage::show_password_chkClick);
    connect(m_package.get(), &PackageSession::locationChanged, this, &SendingPage::showLocation);
    connect(refresh_password_btn, &QPushButton::clicked, this, &SendingPage::refresh_password_btnClick);
    connect(refresh_file_name_btn, &QPushButton::clicked, this, &SendingPage::refresh_file_name_btnClick);
    connect(choose_folder_btn, &QPushButton::clicked, this, &SendingPage::choose_folder_btnClick);

    connect(send_btn, &QPushButton::clicked, this, &SendingPage::send_btnClick);
    connect(preview_btn, &QPushButton::clicked, this, &SendingPage::preview_btnClick);
    WorkLock::takeDoubleClickAsOne(send_btn);
    WorkLock::takeDoubleClickAsOne(preview_btn);
    // A signal-to-signal connection: the click is passed on as endRequested for the main window to
    // act on.
    connect(end_btn, &QPushButton::clicked, this, &SendingPage::endRequested);
}

bool SendingPage::eventFilter(QObject* watched, QEvent* event)
{
    // Only a Delete without modifiers on the list is taken; Shift+Delete and other keys go through
    // unchanged.
    if (watched == ListView1 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        removeSelectedFile();
        // Returning true consumes the key, so the list itself never handles it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
