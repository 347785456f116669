/*
 * Builds the recipient dialog: an AddressBookGrid over an AddressBookModel, a tool bar to add,
 * edit, post, cancel and delete rows, a search box, and buttons to choose or close. setUp must run
 * before the dialog is useful; until then the handlers that need the model return early. The
 * grid's current row and the model's are kept in step both ways, with m_syncing stopping each side
 * from echoing the other, and the grid's selection mirrors the model's ticks. chooseRecipients
 * runs the dialog modally and returns the chosen texts; every close passes through FormClose,
 * which keeps the dialog open when an unsaved row fails to post.
 */
#include "delivery/widgets/TfrmOdbiorca.h"

#include "delivery/AddressBookModel.h"
#include "delivery/widgets/AddressBookGrid.h"
#include "platform/Dialogs.h"
#include "platform/widgets/AccessibleViews.h"
#include "platform/widgets/Pictures.h"
#include "platform/widgets/WindowPlacement.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const int tickColumnWidth = 30;
const int toolBarIconSize = 48;

} // namespace

// toolButton adds to dodawanieiedycja_tb, so the tool bar must exist before its buttons. With no
// model yet, the final refresh disables all five buttons.
TfrmOdbiorca::TfrmOdbiorca(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmOdbiorca"));
    AccessibleViews::install();
    setWindowTitle(QStringLiteral("Odbiorca"));
    resize(720, 520);

    GroupBox1 = new QGroupBox(QStringLiteral("Lista odbiorców"), this);
    rDBGrid_MS1 = new AddressBookGrid(GroupBox1);
    rDBGrid_MS1->setObjectName(QStringLiteral("rDBGrid_MS1"));
    rDBGrid_MS1->setAccessibleName(GroupBox1->title());
    auto* listLayout = new QVBoxLayout(GroupBox1);
    listLayout->addWidget(rDBGrid_MS1);

    GroupBox2 = new QGroupBox(QStringLiteral("Dodawanie i edycja"), this);
    dodawanieiedycja_tb = new QToolBar(GroupBox2);
    dodawanieiedycja_tb->setObjectName(QStringLiteral("dodawanieiedycja_tb"));
    dodawanieiedycja_tb->setAccessibleName(GroupBox2->title());
    dodawanieiedycja_tb->setIconSize(QSize(toolBarIconSize, toolBarIconSize));
    dodaj_tbn = toolButton("dodaj_tbn", QStringLiteral("Dodaj"), Pictures::icon(Pictures::Icon::AddRecipient));
    popraw_tbn =
        toolButton("popraw_tbn", QStringLiteral("Popraw"), style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    zatwierdz_tbn =
        toolButton("zatwierdz_tbn", QStringLiteral("Zatwierdź"), style()->standardIcon(QStyle::SP_DialogApplyButton));
    anuluj_tbn =
        toolButton("anuluj_tbn", QStringLiteral("Anuluj"), style()->standardIcon(QStyle::SP_DialogCancelButton));
    dodawanieiedycja_tb->addSeparator();
    usun_tbn = toolButton("usun_tbn", QStringLiteral("Usuń"), style()->standardIcon(QStyle::SP_TrashIcon));
    auto* toolLayout = new QVBoxLayout(GroupBox2);
    toolLayout->addWidget(dodawanieiedycja_tb);

    GroupBox3 = new QGroupBox(QStringLiteral("Wyszukiwanie"), this);
    Edit1 = new QLineEdit(GroupBox3);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(GroupBox3->title());
    Button3 = new QPushButton(QStringLiteral("Szukaj"), GroupBox3);
    Button3->setObjectName(QStringLiteral("Button3"));
    auto* searchLayout = new QHBoxLayout(GroupBox3);
    searchLayout->addWidget(Edit1, 1);
    searchLayout->addWidget(Button3);

    choose_btn = new QPushButton(QStringLiteral("Wybierz"), this);
    choose_btn->setObjectName(QStringLiteral("choose_btn"));
    close_btn = new QPushButton(QStringLiteral("Zamknij"), this);
    close_btn->setObjectName(QStringLiteral("close_btn"));
    // Enter belongs to the grid's cells and the search text, never to a button that closes.
    for (QPushButton* button : {Button3, choose_btn, close_btn}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(choose_btn);
    buttons->addWidget(close_btn);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1, 1);
    layout->addWidget(GroupBox2);
    layout->addWidget(GroupBox3);
    layout->addLayout(buttons);

    connect(Button3, &QPushButton::clicked, this, &TfrmOdbiorca::Button3Click);
    connect(choose_btn, &QPushButton::clicked, this, &TfrmOdbiorca::choose_btnClick);
    connect(close_btn, &QPushButton::clicked, this, &TfrmOdbiorca::close_btnClick);
    connect(dodaj_tbn, &QToolButton::clicked, this, &TfrmOdbiorca::dodaj_tbnClick);
    connect(popraw_tbn, &QToolButton::clicked, this, &TfrmOdbiorca::popraw_tbnClick);
    connect(zatwierdz_tbn, &QToolButton::clicked, this, &TfrmOdbiorca::zatwierdz_tbnClick);
    connect(anuluj_tbn, &QToolButton::clicked, this, &TfrmOdbiorca::anuluj_tbnClick);
    connect(usun_tbn, &QToolButton::clicked, this, &TfrmOdbiorca::usun_tbnClick);
    connect(rDBGrid_MS1, &AddressBookGrid::deleteRequested, this, &TfrmOdbiorca::deleteFromGrid);
    connect(rDBGrid_MS1, &AddressBookGrid::chooseRequested, this, &TfrmOdbiorca::choose_btnClick);
    // Focus changes anywhere in the application reach followFocus; the destructor removes this
    // connection.
    connect(qApp, &QApplication::focusChanged, this, &TfrmOdbiorca::followFocus);

    dodawanieiedycja_tb_refresh();
}

TfrmOdbiorca::~TfrmOdbiorca()
{
    // QDialog's destructor hides the window, which moves the focus; by then this is no
    // TfrmOdbiorca any more, and the slot must not run on what is left of it.
    if (qApp)
        disconnect(qApp, &QApplication::focusChanged, this, &TfrmOdbiorca::followFocus);
}

// setUp can run again: the old model is deleted and replaced. setModel then makes a new selection
// model, which the connections below attach to. The tick column is fixed at 30 pixels.
void TfrmOdbiorca::setUp(TDataModule1& dataModule, Dialogs& dialogs)
{
    m_dialogs = &dialogs;
    delete m_model;
    m_model = new AddressBookModel(dataModule, dialogs, this);
    rDBGrid_MS1->setModel(m_model);
    QHeaderView* header = rDBGrid_MS1->horizontalHeader();
    header->setSectionResizeMode(AddressBookModel::TickColumn, QHeaderView::Fixed);
    header->resizeSection(AddressBookModel::TickColumn, tickColumnWidth);
    header->resizeSection(AddressBookModel::NameColumn, 180);
    header->resizeSection(AddressBookModel::EmailColumn, 220);

    connect(m_model, &AddressBookModel::stateChanged, this, &TfrmOdbiorca::dodawanieiedycja_tb_refresh);
    connect(m_model, &AddressBookModel::currentRowChanged, this, &TfrmOdbiorca::followModelCurrent);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TfrmOdbiorca::applyTicks);
    connect(rDBGrid_MS1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TfrmOdbiorca::followGridCurrent);
    // A row selected or deselected in the grid ticks or unticks it in the model. Only the
    // tick-column index of each row is used, so each row gets one setData. Changes made by
    // applyTicks are skipped through m_syncing.
    connect(rDBGrid_MS1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                if (m_syncing)
                    return;
                for (const QModelIndex& index : selected.indexes()) {
                    if (index.column() == AddressBookModel::TickColumn)
                        m_model->setData(index, Qt::Checked, Qt::CheckStateRole);
                }
                for (const QModelIndex& index : deselected.indexes()) {
                    if (index.column() == AddressBookModel::TickColumn && index.isValid())
                        m_model->setData(index, Qt::Unchecked, Qt::CheckStateRole);
                }
            });
    dodawanieiedycja_tb_refresh();
}

// kind decides which fields choose_btnClick fills. m_choice is cleared before and after the run,
// so closing without choosing returns an empty Choice; without Dialogs the window is not shown at
// all.
TfrmOdbiorca::Choice TfrmOdbiorca::chooseRecipients(const QString& kind)
{
    this->kind = kind;
    m_choice = {};
    if (m_dialogs)
        m_dialogs->execModal(this);
    const Choice choice = m_choice;
    m_choice = {};
    return choice;
}

// Only a non-spontaneous show reopens the model, so restoring from minimised keeps the rows and
// any edit.
void TfrmOdbiorca::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

// accept and reject both end here. If FormClose refuses, the choice is dropped and the dialog
// stays open.
void TfrmOdbiorca::done(int result)
{
    if (!FormClose()) {
        m_choice = {};
        return;
    }
    QDialog::done(result);
}

void TfrmOdbiorca::FormShow()
{
    WindowPlacement::restore(this, objectName());
    if (m_model)
        m_model->open();
    dodawanieiedycja_tb_refresh();
}

// The placement is saved even when the close is refused. The open editor is committed first, so
// typed text counts toward the model's state. In Browse the dialog closes; otherwise a yes closes
// it only if post succeeds, and a no cancels the edit and closes.
bool TfrmOdbiorca::FormClose()
{
    WindowPlacement::save(this, objectName());
    if (!m_model)
        return true;
    rDBGrid_MS1->commitOpenEditor();
    if (m_model->state() == AddressBookModel::State::Browse)
        return true;
    // m_dialogs is set whenever m_model is, because setUp sets both.
    if (m_dialogs->question(QStringLiteral("Zmiany nie zostały zapisane. Czy zapisać?")))
        return m_model->post();
    // Declined: the half-edited row goes now rather than lingering until the next show.
    m_model->cancel();
    return true;
}

// The editor is committed before searching, so a half-typed cell reaches the model first.
void TfrmOdbiorca::Button3Click()
{
    if (!m_model)
        return;
    rDBGrid_MS1->commitOpenEditor();
    // The tool bar follows the rows now shown: clearing a search that hid every row
    // makes "Popraw" and "Usuń" usable again.
    if (m_model->setSearch(Edit1->text()))
        dodawanieiedycja_tb_refresh();
}

// A file kind takes the Email text and a pass kind takes the Sms text; the combined kind takes
// both, and any other kind leaves both unset. accept then passes through done, which clears
// m_choice if FormClose refuses.
void TfrmOdbiorca::choose_btnClick()
{
    rDBGrid_MS1->commitOpenEditor();
    const auto text = [this](AddressBookTable::Field field) {
        return m_model ? m_model->chosenText(field) : QStringLiteral("");
    };
    Choice choice;
    if (kind == fileKind() || kind == fileAndPasswordKind())
        choice.file_to = text(AddressBookTable::Email);
    if (kind == passKind() || kind == fileAndPasswordKind())
        choice.pass_to = text(AddressBookTable::Sms);
    m_choice = choice;
    accept();
}

void TfrmOdbiorca::close_btnClick()
{
    reject();
}

// After a successful append, the grid takes focus on the Name cell of the model's new current row.
void TfrmOdbiorca::dodaj_tbnClick()
{
    if (!m_model)
        return;
    rDBGrid_MS1->commitOpenEditor();
    if (!m_model->append())
        return;
    rDBGrid_MS1->setFocus(Qt::OtherFocusReason);
    rDBGrid_MS1->setCurrentIndex(m_model->index(m_model->currentRow(), AddressBookModel::NameColumn));
}

void TfrmOdbiorca::popraw_tbnClick()
{
    if (!m_model || !m_model->hasRow())
        return;
    rDBGrid_MS1->commitOpenEditor();
    if (m_model->edit())
        rDBGrid_MS1->setFocus(Qt::OtherFocusReason);
}

void TfrmOdbiorca::zatwierdz_tbnClick()
{
    if (!m_model)
        return;
    rDBGrid_MS1->commitOpenEditor();
    m_model->post();
}

// The editor is discarded rather than committed, so its text does not reach the row being
// cancelled.
void TfrmOdbiorca::anuluj_tbnClick()
{
    if (!m_model)
        return;
    rDBGrid_MS1->discardOpenEditor();
    m_model->cancel();
}

void TfrmOdbiorca::usun_tbnClick()
{
    if (!m_model || !m_model->hasRow())
        return;
    if (m_dialogs->question(QStringLiteral("Czy na pewno usunąć?")))
        m_model->remove();
}

void TfrmOdbiorca::deleteFromGrid()
{
    if (!m_model || !m_model->hasRow())
        return;
    // The Delete key on the grid asks its own question before removing, just as the Usuń button
    // does.
    if (m_dialogs->question(QStringLiteral("Usunąć rekord?")))
        m_model->remove();
}

// With no model every button is off. In Browse, Dodaj is on, and Popraw and Usuń are on only when
// there is a row. While editing, only Zatwierdź and Anuluj are on.
void TfrmOdbiorca::dodawanieiedycja_tb_refresh()
{
    const bool editing = m_model && m_model->state() != AddressBookModel::State::Browse;
    const bool hasRow = m_model && m_model->hasRow();
    dodaj_tbn->setEnabled(m_model && !editing);
    popraw_tbn->setEnabled(!editing && hasRow);
    usun_tbn->setEnabled(!editing && hasRow);
    zatwierdz_tbn->setEnabled(editing);
    anuluj_tbn->setEnabled(editing);
}

// The grid keeps its column, but never one left of NameColumn. NoUpdate moves only the current
// index, so the selection (the ticks) stays as it is; row -1 clears the current index.
void TfrmOdbiorca::followModelCurrent(int row)
{
    if (m_syncing)
        return;
    m_syncing = true;
    const int column = qMax(int(AddressBookModel::NameColumn), rDBGrid_MS1->currentIndex().column());
    rDBGrid_MS1->selectionModel()->setCurrentIndex(row < 0 ? QModelIndex() : m_model->index(row, column),
                                                   QItemSelectionModel::NoUpdate);
    m_syncing = false;
}

// The model can refuse to move, for example when the row cannot be posted. The grid is then put
// back on its next turn of the event loop, after the selection model has finished its own change.
void TfrmOdbiorca::followGridCurrent(const QModelIndex& current)
{
    if (m_syncing || !current.isValid())
        return;
    m_syncing = true;
    const bool moved = m_model->setCurrentRow(current.row());
    m_syncing = false;
    // A row that cannot be posted keeps the grid where it is.
    if (!moved)
        QMetaObject::invokeMethod(
            this, [this] { followModelCurrent(m_model->currentRow()); }, Qt::QueuedConnection);
}

// After a model reset, the selection is rebuilt from tickedRows, each row spanning every column.
// m_syncing keeps the selection lambda from writing these ticks back. No ticked rows clears the
// selection.
void TfrmOdbiorca::applyTicks()
{
    QItemSelection ticked;
    for (const int row : m_model->tickedRows())
        ticked.select(m_model->index(row, 0), m_model->index(row, AddressBookModel::ColumnCount - 1));
    m_syncing = true;
    rDBGrid_MS1->selectionModel()->select(ticked, QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

void TfrmOdbiorca::followFocus(QWidget* old, QWidget* now)
{
    // A new row left untouched goes when the focus leaves the grid for another control here.
    if (!m_model || m_model->state() != AddressBookModel::State::Insert || m_model->isModified())
        return;
    // The new focus must be inside this dialog; focus that goes to another window, or to nothing,
    // keeps the new row.
    if (!old || !now || !isAncestorOf(now))
        return;
    const auto inGrid = [this](QWidget* widget) { return widget == rDBGrid_MS1 || rDBGrid_MS1->isAncestorOf(widget); };
    if (inGrid(old) && !inGrid(now))
        m_model->cancel();
}

// Each button is added to the tool bar in call order, with its text shown under a 48-pixel icon.
QToolButton* TfrmOdbiorca::toolButton(const char* name, const QString& caption, const QIcon& icon)
{
    auto* button = new QToolButton(dodawanieiedycja_tb);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setIcon(icon);
    button->setIconSize(QSize(toolBarIconSize, toolBarIconSize));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    dodawanieiedycja_tb->addWidget(button);
    return button;
}

// An unset part or a null edit leaves that edit unchanged, while a part set to an empty text still
// overwrites it.
void TfrmOdbiorca::Choice::applyTo(QLineEdit* file_to_edt, QLineEdit* pass_to_edt) const
{
    if (file_to && file_to_edt)
        file_to_edt->setText(*file_to);
    if (pass_to && pass_to_edt)
        pass_to_edt->setText(*pass_to);
}
