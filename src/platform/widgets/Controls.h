#pragma once

#include <QString>

class QAbstractItemView;
class QIcon;
class QLabel;
class QToolBar;
class QToolButton;
class QWidget;

// Helpers for building windows whose controls go by the names the rest of the program uses.
namespace Controls {

// Gives the widget its object name and returns it.
template <class W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The caption label above an edit, memo or list: its buddy, and its accessible name, so a
// screen reader announces the control by what the user reads.
QLabel* captionFor(QWidget* control, const QString& caption, QWidget* parent);

// A button at the end of the tool bar, in the bar's style and picture size.
QToolButton* toolButton(const char* name, const QString& caption, const QIcon& picture, QToolBar* bar);

// The Menu key and Shift+F10 on the view raise its pop-up menu as a right click does, at
// the current row (or the view's top left corner when it has none).
void menuByKeyboard(QAbstractItemView* view);

// A tool button's menu behind its arrow opens from the keyboard: Alt+Down, Alt+Up, F4, the
// Menu key and Shift+F10. Space and Enter still do what the button itself does.
void menuByKeyboard(QToolButton* button);

} // namespace Controls
