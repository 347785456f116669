/*
 * Builds the update window: a read-only log memo, a download progress bar and a bottom strip with
 * a hand-centred tool bar button that starts the update check. Two base64 buttons start hidden,
 * and Ctrl+A shows them and makes the memo editable. connectMainWindow creates the UpdateCheck,
 * which calls back through the private UpdateCheckHost methods to show, hide or move the window's
 * progress. It reaches the main window only through MainWindowLinks. startupCheck presses the same
 * button with m_startup set, so the click's handler picks the check's start-up variant.
 */
#include "shell/widgets/Taktualizacja_http.h"

#include "platform/widgets/Pictures.h"
#include "platform/widgets/SearchMemo.h"
#include "shell/SetupLauncher.h"
#include "shell/UpdateCheck.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

Taktualizacja_http::Taktualizacja_http(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aktualizacja_http"));
    setWindowTitle(QStringLiteral("Aktualizacja"));

    Memo1 = new SearchMemo(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setAccessibleName(QStringLiteral("Dziennik zdarzeń"));

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setAccessibleName(QStringLiteral("Postęp pobierania"));

    // m_bottom holds the two buttons in its layout; the tool bar is its child but stays out of the
    // layout, so placeToolBar alone positions it.
    m_bottom = new QWidget(this);
    ToolBar1 = new QToolBar(m_bottom);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(48, 48));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolButton1 = new QToolButton(ToolBar1);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setText(QStringLiteral("Sprawdź aktualizacje"));
    ToolButton1->setIcon(Pictures::icon(Pictures::Icon::CheckUpdate));
    ToolButton1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolButton1->setIconSize(QSize(48, 48));
    ToolBar1->addWidget(ToolButton1);
    connect(ToolButton1, &QToolButton::clicked, this, &Taktualizacja_http::ToolButton1Click);

    Button3 = new QPushButton(QStringLiteral("Koduj base64"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->hide();
    connect(Button3, &QPushButton::clicked, this, &Taktualizacja_http::Button3Click);
    Button4 = new QPushButton(QStringLiteral("Dekoduj base64"), this);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button4->hide();
    connect(Button4, &QPushButton::clicked, this, &Taktualizacja_http::Button4Click);

    Action1 = new QAction(this);
    Action1->setObjectName(QStringLiteral("Action1"));
    Action1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    Action1->setShortcutContext(Qt::WindowShortcut);
    addAction(Action1);
    connect(Action1, &QAction::triggered, this, &Taktualizacja_http::Action1Execute);

    // The maintainer's buttons sit at the bottom corners; the tool bar is placed by hand in
    // the middle of the window (placeToolBar).
    ToolBar1->adjustSize();
    // The layout does not see the tool bar, so the strip is kept at least as tall as it or the
    // tool bar would be cut off.
    m_bottom->setMinimumHeight(ToolBar1->height());
    auto* bottom = new QHBoxLayout(m_bottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    Button3->setParent(m_bottom);
    Button4->setParent(m_bottom);
    bottom->addWidget(Button3, 0, Qt::AlignLeft | Qt::AlignBottom);
    bottom->addStretch(1);
    bottom->addWidget(Button4, 0, Qt::AlignRight | Qt::AlignBottom);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(m_bottom);

    resize(475, 475);
}

void Taktualizacja_http::addLine(const QString& line)
{
    Memo1->appendPlainText(line);
}

void Taktualizacja_http::showLog()
{
    show();
    raise();
}

Taktualizacja_http::~Taktualizacja_http() = default;

// The tool bar is not managed by any layout, so it is recentred after every resize.
void Taktualizacja_http::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeToolBar();
}

// The frame width is known once shown, so the tool bar is placed again here.
void Taktualizacja_http::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    placeToolBar();
}

// Example: 475 − 100 = 375 is odd, so the half 187.5 becomes the even 188; 477 − 100 = 377 gives
// 188.5, which also becomes 188.
int Taktualizacja_http::toolBarLeft(int windowWidth, int toolBarWidth)
{
    const int twice = windowWidth - toolBarWidth;
    if (twice % 2 == 0)
        return twice / 2;
    const int below = (twice - 1) / 2;
    return below % 2 == 0 ? below : below + 1;
}

void Taktualizacja_http::placeToolBar()
{
    // Centred against the outer frame width; move() is relative to m_bottom, the tool bar's
    // parent, so the strip's own x offset is taken off.
    const int left = toolBarLeft(frameGeometry().width(), ToolBar1->width());
    ToolBar1->move(left - m_bottom->x(), 0);
}

void Taktualizacja_http::connectMainWindow(Dialogs& dialogs, StatusReport& status, const MainWindowLinks& links)
{
    m_links = links;
    UpdateCheckHost& host = *this;
    // The window is handed over as its host through the private UpdateCheckHost base, which only
    // the class itself may convert to; a second call replaces and destroys the previous check.
    m_check = std::make_unique<UpdateCheck>(host, status, *this, dialogs, SetupLauncher::system());
}

void Taktualizacja_http::ToolButton1Click()
{
    if (!m_check)
        return;
    // m_startup is set only while startupCheck presses the button; a user's click runs the normal
    // check.
    if (m_startup)
        m_check->startupCheck();
    else
        m_check->run();
}

void Taktualizacja_http::startupCheck()
{
    // Through the button, as the start-up has always pressed it; only the deadline differs.
    m_startup = true;
    // The guard clears the flag even if the check throws, so a later click by the user is never
    // taken for the start-up's.
    const auto done = qScopeGuard([this] { m_startup = false; });
    // click() runs the clicked handler before returning, so ToolButton1Click sees m_startup still
    // true.
    ToolButton1->click();
}

void Taktualizacja_http::Action1Execute()
{
    Memo1->setReadOnly(false);
    Button3->show();
    Button4->show();
}

void Taktualizacja_http::Button3Click()
{
    // Line breaks as the maker's file has always carried them.
    Memo1->setPlainText(base64encode(Memo1->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"))));
}

// The whole memo text is decoded and replaces itself.
void Taktualizacja_http::Button4Click()
{
    Memo1->setPlainText(base64decode(Memo1->toPlainText()));
}

void Taktualizacja_http::showUpdateLink(const QString& url)
{
    if (m_links.showUpdateLink)
        m_links.showUpdateLink(url);
}

bool Taktualizacja_http::isUpdateWindowVisible() const
{
    return isVisible();
}

void Taktualizacja_http::showUpdateWindow()
{
    show();
    raise();
}

void Taktualizacja_http::closeUpdateWindow()
{
    // Hiding also ends a modal run from the menu.
    close();
}

void Taktualizacja_http::setUpdateProgress(int position)
{
    // The position is taken as a percentage of a 0 to 100 range.
    ProgressBar1->setMaximum(100);
    ProgressBar1->setValue(position);
}

void Taktualizacja_http::quitApplication()
{
    // Does nothing until connectMainWindow has supplied the link.
    if (m_links.terminate)
        m_links.terminate();
}
