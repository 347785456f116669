/*
 * Adds a find field and find actions to a plain-text memo. The constructor creates a hidden line
 * edit over the viewport and two actions that the memo's context menu also offers. startSearch()
 * shows the field, and findNext() searches from the cursor, starting again at the top when nothing
 * is found. The event filter takes Enter and Escape in the field. placeFindField() keeps the field
 * in the memo's bottom-right corner on every resize.
 */
#include "platform/widgets/SearchMemo.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

SearchMemo::SearchMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    m_findField = new QLineEdit(this);
    m_findField->setObjectName(QStringLiteral("findField"));
    m_findField->setPlaceholderText(QStringLiteral("Szukany tekst"));
    m_findField->setAccessibleName(QStringLiteral("Szukany tekst"));
    m_findField->setClearButtonEnabled(true);
    m_findField->hide();
    // The memo filters the field's keys so that Enter and Escape are handled before the line edit
    // sees them.
    m_findField->installEventFilter(this);

    m_findAction = new QAction(QStringLiteral("Znajdź..."), this);
    m_findAction->setShortcut(QKeySequence::Find);
    // The shortcut fires while the focus is in the memo or in its find field, so two memos in one
    // window do not fight over Ctrl+F.
    m_findAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_findAction, &QAction::triggered, this, &SearchMemo::startSearch);
    addAction(m_findAction);

    m_findNextAction = new QAction(QStringLiteral("Znajdź następny"), this);
    m_findNextAction->setShortcut(QKeySequence::FindNext);
    m_findNextAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // When the field is still empty, F3 opens it instead of searching for nothing.
    connect(m_findNextAction, &QAction::triggered, this, [this] {
        if (m_findField->text().isEmpty())
            startSearch();
        else
            findNext();
    });
    addAction(m_findNextAction);
}

bool SearchMemo::eventFilter(QObject* watched, QEvent* event)
{
    // The field handles its keys itself: a line edit passes Enter on to its parent, where
    // it would replace the found text in an editable memo.
    if (watched == m_findField && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            findNext();
            return true;
        case Qt::Key_Escape:
            m_findField->hide();
            // The focus goes back to the memo, since the hidden field can no longer hold it.
            setFocus();
            return true;
        default:
            break;
        }
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

void SearchMemo::startSearch()
{
    placeFindField();
    m_findField->show();
    m_findField->raise();
    m_findField->setFocus();
    m_findField->selectAll();
}

bool SearchMemo::findNext()
{
    const QString text = m_findField->text();
    if (text.isEmpty())
        return false;
    // find() starts at the current cursor with default flags, which ignore case.
    if (find(text))
        return true;
    // Wrap round: search again from the top.
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::Start);
    setTextCursor(cursor);
    return find(text);
}

void SearchMemo::contextMenuEvent(QContextMenuEvent* event)
{
    // The standard menu belongs to the caller and is deleted once exec() returns. The shared
    // actions are owned by the memo and survive.
    QMenu* menu = createStandardContextMenu(event->pos());
    menu->addSeparator();
    menu->addAction(m_findAction);
    menu->addAction(m_findNextAction);
    menu->exec(event->globalPos());
    delete menu;
}

void SearchMemo::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // The field is moved again after the memo's own resize has laid out the viewport.
    placeFindField();
}

void SearchMemo::placeFindField()
{
    const QRect area = viewport()->geometry();
    const int height = m_findField->sizeHint().height();
    const int width = qMin(area.width(), 240);
    // The viewport's geometry is in memo coordinates, which suits the field as a child of the
    // memo. For a viewport at (2,2) sized 400×300 and a field 24 high, the field is 240 wide at
    // (162,278), with its right edge at 401.
    m_findField->setGeometry(area.right() - width + 1, area.bottom() - height + 1, width, height);
}
