#pragma once

#include <QPlainTextEdit>

class QLineEdit;

// A memo with a search menu: "Znajdź..." (Ctrl+F) opens a find field at the memo's foot,
// Enter or "Znajdź następny" (F3) moves to the next occurrence, wrapping at the end, and
// Escape closes the field. The log and status memos use it.
class SearchMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit SearchMemo(QWidget* parent = nullptr);

    QLineEdit* findField() const { return m_findField; }

    // Shows the find field and gives it the focus.
    void startSearch();
    // Selects the next occurrence of the find field's text, case-insensitively, from the
    // cursor on and then from the top; false when there is none.
    bool findNext();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeFindField();

    QLineEdit* m_findField = nullptr;
    QAction* m_findAction = nullptr;
    QAction* m_findNextAction = nullptr;
};
