/*
 * Builds the archive page's widgets and routes their signals. The sent-message grid shows an
 * ArchiveList model, and each change of its current row refills the file tree below it from that
 * row's file list, which is kept in m_contents. Every list read goes through readList, which
 * clears the files, starts a reopen or a search and shows a waiting note while a search runs; the
 * model's readDone then lands in listRead, which makes the first row current and sizes the columns
 * once. Opening, resending and copying a password all act on the grid's current row through
 * currentRow, which gives -1 when there is none.
 */
#include "delivery/widgets/ArchivePage.h"

#include "delivery/ArchiveList.h"
#include "delivery/ArchivePackages.h"
#include "delivery/ArchivePassword.h"
#include "package/widgets/FileListView.h"
#include "platform/Dialogs.h"
#include "platform/widgets/AccessibleViews.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/ImageButton.h"
#include "platform/widgets/Pictures.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHideEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

using Controls::captionFor;
using Controls::named;

namespace {

// Creates a titled group box owned by parent and gives it the object name.
QGroupBox* group(const char* name, const QString& title, QWidget* parent)
{
    return named(new QGroupBox(title, parent), name);
}

// The icon is drawn at 48×48 above the caption. The height always comes from size, and the width
// from size unless the caption's hint needs more; for example, a design width of 68 with a size
// hint of 80 gives 80.
ImageButton* imageButton(const char* name, const QString& caption, Pictures::Icon picture, const QSize& size,
                         QWidget* parent)
{
    auto* button = named(
        new ImageButton(caption, Pictures::icon(picture).pixmap(48, 48), ImageButton::Layout::GlyphTop, parent), name);
    // A caption wider than the design width widens the button rather than being cut.
    button->setFixedSize(qMax(size.width(), button->sizeHint().width()), size.height());
    return button;
}

} // namespace

// The list model exists before build runs, because build hands it to the grid and connects to its
// signals; AccessibleViews::install runs before any view is created.
ArchivePage::ArchivePage(Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_dialogs(dialogs), m_list(new ArchiveList(this))
{
    setObjectName(QStringLiteral("archiwum_ts"));
    AccessibleViews::install();
    build();
}

ArchivePage::~ArchivePage() = default;

// Creates the widgets in layout order: pop-up menu, splitter with the grid and the file tree,
// search group, end-button group. The connections come last, since each one refers to widgets made
// above.
void ArchivePage::build()
{
    using Pictures::Icon;

    m_PopupMenu3 = named(new QMenu(this), "PopupMenu3");
    m_Wylijplikponownie1 = named(m_PopupMenu3->addAction(QStringLiteral("Wyślij plik ponownie")), "Wylijplikponownie1");
    m_Skopiujhasodoschowka1 =
        named(m_PopupMenu3->addAction(QStringLiteral("Skopiuj hasło do schowka")), "Skopiujhasodoschowka1");

    m_Splitter1 = named(new QSplitter(Qt::Vertical, this), "Splitter1");
    m_rGroupBox11 = group("rGroupBox11", QStringLiteral("Lista wysłanych wiadomości"), m_Splitter1);
    m_rDBGrid1 = named(new QTableView(m_rGroupBox11), "rDBGrid1");
    // setModel gives the grid a new selection model for this list; the currentRowChanged
    // connection at the end of build attaches to that one, so it must come after this call.
    m_rDBGrid1->setModel(m_list);
    m_rDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_rDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_rDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_rDBGrid1->setWordWrap(false);
    // With a custom policy the grid emits customContextMenuRequested, and PopupMenu3 opens at that
    // point mapped from the viewport to the screen.
    m_rDBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    m_rDBGrid1->setAccessibleName(QStringLiteral("Lista wysłanych wiadomości"));
    m_rDBGrid1->verticalHeader()->hide();
    // Tab and Shift+Tab leave the grid for the page's other controls, as they leave the
    // address book's; the arrows move within it. Ctrl+Tab then goes on to the window's
    // pages.
    m_rDBGrid1->setTabKeyNavigation(false);
    Controls::menuByKeyboard(m_rDBGrid1);
    (new QVBoxLayout(m_rGroupBox11))->addWidget(m_rDBGrid1);

    m_rGroupBox9 = group("rGroupBox9", QStringLiteral("Zawartość"), m_Splitter1);
    m_ListView2 = named(new QTreeWidget(m_rGroupBox9), "ListView2");
    m_ListView2->setRootIsDecorated(false);
    m_ListView2->setUniformRowHeights(true);
    m_ListView2->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ListView2->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_ListView2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ListView2->setContextMenuPolicy(Qt::CustomContextMenu);
    m_ListView2->setAccessibleName(QStringLiteral("Zawartość"));
    Controls::menuByKeyboard(m_ListView2);
    // The tree gets its columns here, before FileListView::sync first fills it.
    FileListView::setColumns(m_ListView2);
    (new QVBoxLayout(m_rGroupBox9))->addWidget(m_ListView2);
    m_Splitter1->addWidget(m_rGroupBox11);
    m_Splitter1->addWidget(m_rGroupBox9);
    // The sent list gets three parts of the height and the contents two; neither pane can be
    // dragged shut.
    m_Splitter1->setStretchFactor(0, 3);
    m_Splitter1->setStretchFactor(1, 2);
    m_Splitter1->setChildrenCollapsible(false);

    m_rGroupBox12 = group("rGroupBox12", QStringLiteral("Wyszukiwanie"), this);
    m_LabeledEdit1 = named(new QLineEdit(m_rGroupBox12), "LabeledEdit1");
    m_LabeledEdit1->setToolTip(QStringLiteral("Nazwa archiwum, adres email, numer telefonu, nazwa pliku w archiwum"));
    m_PNGSpeedButton2 = imageButton("PNGSpeedButton2", QStringLiteral("Szukaj"), Icon::Search, {68, 73}, m_rGroupBox12);
    m_PNGSpeedButton2->setToolTip(QStringLiteral("Szukaj"));
    m_wyslij_plik_ponownie_btn = imageButton("wyslij_plik_ponownie_btn", QStringLiteral("Wyślij plik ponownie"),
                                             Icon::Resend, {117, 73}, m_rGroupBox12);
    m_wyslij_plik_ponownie_btn->setToolTip(QStringLiteral("Wyślij plik ponownie"));
    m_CheckBox3 = named(new QCheckBox(QStringLiteral("pokazuj hasło"), m_rGroupBox12), "CheckBox3");
    m_searchState = named(new QLabel(m_rGroupBox12), "searchState");
    m_searchState->setWordWrap(true);
    m_searchState->hide();
    // Row 0 holds the caption and row 1 the edit. The two buttons and the check box span both rows
    // in columns 1 to 3, the state label spans all four columns in row 2, and only column 0 takes
    // extra width.
    auto* search = new QGridLayout(m_rGroupBox12);
    search->addWidget(captionFor(m_LabeledEdit1, QStringLiteral("Tekst do wyszukania"), m_rGroupBox12), 0, 0);
    search->addWidget(m_LabeledEdit1, 1, 0);
    search->addWidget(m_PNGSpeedButton2, 0, 1, 2, 1);
    search->addWidget(m_wyslij_plik_ponownie_btn, 0, 2, 2, 1);
    search->addWidget(m_CheckBox3, 0, 3, 2, 1);
    search->addWidget(m_searchState, 2, 0, 1, 4);
    search->setColumnStretch(0, 1);

    // The end button keeps the middle of three equal columns.
    m_rGroupBox10 = group("rGroupBox10", QString(), this);
    m_end_archive_btn = imageButton("end_archive_btn", QStringLiteral("Zakończ"), Icon::Exit, {219, 73}, m_rGroupBox10);
    auto* end = new QGridLayout(m_rGroupBox10);
    for (int column = 0; column < 3; ++column)
        end->setColumnStretch(column, 1);
    end->addWidget(m_end_archive_btn, 0, 1, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    // Only the splitter stretches, so extra height goes to the two lists while the search and end
    // groups keep their hinted height.
    layout->addWidget(m_Splitter1, 1);
    layout->addWidget(m_rGroupBox12);
    layout->addWidget(m_rGroupBox10);

    connect(m_PNGSpeedButton2, &QPushButton::clicked, this, &ArchivePage::PNGSpeedButton2Click);
    // Enter in the search text runs the same handler as the Szukaj button.
    connect(m_LabeledEdit1, &QLineEdit::returnPressed, this, &ArchivePage::PNGSpeedButton2Click);
    connect(m_wyslij_plik_ponownie_btn, &QPushButton::clicked, this, &ArchivePage::wyslij_plik_ponownie_btnClick);
    connect(m_CheckBox3, &QCheckBox::toggled, this, &ArchivePage::CheckBox3Click);
    connect(m_end_archive_btn, &QPushButton::clicked, this, &ArchivePage::endRequested);
    connect(m_Wylijplikponownie1, &QAction::triggered, this, &ArchivePage::Wylijplikponownie1Click);
    connect(m_Skopiujhasodoschowka1, &QAction::triggered, this, &ArchivePage::Skopiujhasodoschowka1Click);
    connect(m_rDBGrid1, &QAbstractItemView::doubleClicked, this, &ArchivePage::rDBGrid1DblClick);
    connect(m_rDBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_PopupMenu3->popup(m_rDBGrid1->viewport()->mapToGlobal(at)); });
    // Keyboard moves, clicks and listRead's setCurrentIndex all reach showCurrentFiles through
    // this connection.
    connect(m_rDBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ArchivePage::showCurrentFiles);
    connect(m_ListView2, &QTreeWidget::itemDoubleClicked, this, &ArchivePage::ListView2DblClick);
    // The failures come from inside the grid's own calls: the message waits until they end.
    connect(
        m_list, &ArchiveList::readFailed, this, [this](const QString& message) { m_dialogs.message(message); },
        Qt::QueuedConnection);
    // Unlike readFailed, readDone is handled directly.
    connect(m_list, &ArchiveList::readDone, this, &ArchivePage::listRead);
}

// The module is kept for ArchivePackages and also forwarded to the list; while it is null, double
// click and resend do nothing.
void ArchivePage::setDataModule(TDataModule1* dataModule)
{
    m_dataModule = dataModule;
    m_list->setDataModule(dataModule);
}

void ArchivePage::setFileOpener(FileOpener* opener)
{
    // A null opener falls back to the member DesktopFileOpener, so m_fileOpener is never null.
    m_fileOpener = opener ? opener : &m_desktopOpener;
}

void ArchivePage::setPackageReadyCheck(std::function<bool()> packageReady)
{
    // An empty function counts as "not ready" when a resend is asked for.
    m_packageReady = std::move(packageReady);
}

// The start always reports success, so this path never shows errorString. How the reopen ends is
// told through listRead or the queued readFailed message.
void ArchivePage::reopen()
{
    readList([this] {
        m_list->startReopen();
        return true;
    });
}

// A non-empty refusal from searchRefusal is shown and nothing is read, so the list already shown
// stays as it is.
void ArchivePage::PNGSpeedButton2Click()
{
    const QString text = m_LabeledEdit1->text();
    const QString refusal = ArchiveList::searchRefusal(text);
    if (!refusal.isEmpty()) {
        m_dialogs.message(refusal);
        return;
    }
    // Capturing text by reference works because readList calls start before it returns, while text
    // is still in scope.
    readList([this, &text] { return m_list->startSearch(text); });
}

// Order matters: the files are cleared before start runs, so a start that fails leaves the tree
// empty. Only a list that is still searching afterwards gets the waiting label, and listRead or
// hideEvent hides it again.
void ArchivePage::readList(const std::function<bool()>& start)
{
    // A failed read leaves the list empty, and so the files below it.
    m_contents = FileList();
    FileListView::sync(m_ListView2, m_contents);
    if (!start()) {
        m_dialogs.message(m_list->errorString());
        return;
    }
    if (!m_list->isSearching())
        return;
    // A search before the packages' texts are read waits for them: the user is told why
    // the list stays empty meanwhile.
    m_searchState->setText(m_list->searchWaitsForTexts()
                               ? QStringLiteral("Wyszukiwanie… Archiwum jest wczytywane do wyszukiwania, to może "
                                                "potrwać kilka sekund.")
                               : QStringLiteral("Wyszukiwanie…"));
    m_searchState->show();
}

// This runs on success and on failure alike. Whatever rows exist are shown first, the error
// follows through Dialogs, and listShown is emitted in both cases.
void ArchivePage::listRead(bool read)
{
    m_searchState->hide();
    // With zero rows no index is set; showCurrentFiles then finds currentRow -1 and clears the
    // tree.
    if (m_list->rowCount() > 0)
        m_rDBGrid1->setCurrentIndex(m_list->index(0, 0));
    showCurrentFiles();
    sizeColumnsOnce();
    if (!read)
        m_dialogs.message(m_list->errorString());
    emit listShown();
}

// A spontaneous hide comes from the window system, such as minimising. Any other hide, such as
// switching pages, closes the list and drops the waiting label.
void ArchivePage::hideEvent(QHideEvent* event)
{
    // Entering the page reads the list anew, so the read of further rows need not hold
    // its transaction while the user is on another page, where the database may be
    // dropped. A minimised window comes back to the same list.
    if (!event->spontaneous()) {
        m_list->close();
        m_searchState->hide();
    }
    QWidget::hideEvent(event);
}

// The flag is set only once rows exist, so an empty first read leaves the sizing to a later read.
// Each column gets the larger of its header hint and its content hint, capped at widest unless the
// header hint alone is wider. For example, with widest 240 a column with header hint 90 and
// content 400 gets 240, one with content 120 gets 120, and one with header hint 300 gets 300.
void ArchivePage::sizeColumnsOnce()
{
    QAbstractItemModel* model = m_rDBGrid1->model();
    if (m_columnsSized || !model || model->rowCount() == 0)
        return;
    m_columnsSized = true;
    // Dates, sizes and addresses show whole; a long text (the message, its subject) keeps
    // to a width that leaves the columns after it in reach.
    QHeaderView* header = m_rDBGrid1->horizontalHeader();
    const int widest =
        qMax(header->defaultSectionSize(), m_rDBGrid1->fontMetrics().horizontalAdvance(QLatin1Char('m')) * 30);
    for (int column = 0; column < model->columnCount(); ++column) {
        const int fits = qMax(header->sectionSizeHint(column),
                              static_cast<QAbstractItemView*>(m_rDBGrid1)->sizeHintForColumn(column));
        header->resizeSection(column, qMin(fits, qMax(widest, header->sectionSizeHint(column))));
    }
}

// Wired to toggled, so ticking with the keyboard counts the same as a click.
void ArchivePage::CheckBox3Click()
{
    m_list->setShowPasswords(m_CheckBox3->isChecked());
}

// Without a current row the clipboard is set to an empty text, which replaces what it held.
void ArchivePage::Skopiujhasodoschowka1Click()
{
    const int row = currentRow();
    QGuiApplication::clipboard()->setText(row < 0 ? QString() : ArchivePassword::copyText(m_list->row(row).PASSWORD));
}

// A fresh ArchivePackages is built for each call over the module, dialogs and opener, and it opens
// the row's package by FILE_ID.
void ArchivePage::rDBGrid1DblClick()
{
    const int row = currentRow();
    if (row < 0 || !m_dataModule)
        return;
    ArchivePackages(*m_dataModule, m_dialogs, *m_fileOpener).open(m_list->row(row).FILE_ID);
}

// The menu item clicks the button, so both go through wyslij_plik_ponownie_btnClick.
void ArchivePage::Wylijplikponownie1Click()
{
    m_wyslij_plik_ponownie_btn->click();
}

// ArchivePackages receives the current row or nullptr, together with the ready flag (false when no
// check is set). Only a result that has a value reaches the main window through resendReady.
void ArchivePage::wyslij_plik_ponownie_btnClick()
{
    if (!m_dataModule)
        return;
    const int row = currentRow();
    const std::optional<ResendResult> result =
        ArchivePackages(*m_dataModule, m_dialogs, *m_fileOpener)
            .resend(row < 0 ? nullptr : &m_list->row(row), m_packageReady && m_packageReady());
    if (result)
        emit resendReady(*result);
}

// An index at or past the list's row count counts as none, so callers can pass the result straight
// to m_list->row.
int ArchivePage::currentRow() const
{
    const QModelIndex current = m_rDBGrid1->currentIndex();
    return current.isValid() && current.row() < m_list->rowCount() ? current.row() : -1;
}

// m_contents is kept as the source that ListView2DblClick reads by row. After the sync, the
// focused item and the selected flags are applied again, and both are checked against the tree's
// item count.
void ArchivePage::showCurrentFiles()
{
    const int row = currentRow();
    m_contents = row < 0 ? FileList() : m_list->fileList(row);
    FileListView::sync(m_ListView2, m_contents);
    formatlistview(m_ListView2);
    if (m_contents.focusedIndex >= 0 && m_contents.focusedIndex < m_ListView2->topLevelItemCount()) {
        QTreeWidgetItem* focused = m_ListView2->topLevelItem(m_contents.focusedIndex);
        m_ListView2->setCurrentItem(focused);
        m_ListView2->scrollToItem(focused);
    }
    for (int index = 0; index < m_contents.rows.size() && index < m_ListView2->topLevelItemCount(); ++index) {
        if (m_contents.rows.at(index).selected)
            m_ListView2->topLevelItem(index)->setSelected(true);
    }
}

// The selected row is checked against m_contents too, because the tree and the list are read
// separately.
void ArchivePage::ListView2DblClick()
{
    const int row = FileListView::selectedRow(m_ListView2);
    if (row < 0 || row >= m_contents.rows.size())
        return;
    m_fileOpener->open(m_contents.rows.at(row).sourcePath());
}
