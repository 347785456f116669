/*
 * Builds captioned controls and tool-bar buttons, and lets the keyboard open menus. Each
 * menuByKeyboard call creates an event filter whose QObject parent is the widget it watches, so
 * the filter is deleted with that widget. A view's filter passes the Menu key and Shift+F10 to
 * AccessibleViews::showContextMenu, and a tool button's filter opens the button's own menu. A key
 * the filter handles is consumed, so the widget never sees it; every other event passes on
 * unchanged.
 */
#include "platform/widgets/Controls.h"

#include "platform/widgets/AccessibleViews.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>

namespace {

// Modifiers must match exactly, so Ctrl+Menu or Ctrl+Shift+F10 reach the view as usual.
class MenuKeyFilter : public QObject
{
public:
    explicit MenuKeyFilter(QAbstractItemView* view) : QObject(view), m_view(view) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning false leaves every other event, and events of other objects, to normal
        // handling.
        if (watched != m_view || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers are compared whole; unlike opensMenu, no keypad bit is masked off here.
        const bool menuKey = key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier;
        const bool shiftF10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
        if (!menuKey && !shiftF10)
            return false;
        AccessibleViews::showContextMenu(m_view);
        // Returning true swallows the key, so the view does not act on it as well.
        return true;
    }

private:
    QAbstractItemView* m_view;
};

// The keys of Qt's own drop-down controls (a combo box opens on Alt+Down, Alt+Up and F4),
// and the Menu key and Shift+F10 that open a menu elsewhere.
bool opensMenu(const QKeyEvent* key)
{
    // The keypad bit is dropped so keypad arrows count: Alt with keypad Down gives Alt|Keypad,
    // which becomes Alt and matches.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        return modifiers == Qt::AltModifier;
    case Qt::Key_F4:
    case Qt::Key_Menu:
        return modifiers == Qt::NoModifier;
    case Qt::Key_F10:
        return modifiers == Qt::ShiftModifier;
    default:
        return false;
    }
}

class MenuButtonKeyFilter : public QObject
{
public:
    explicit MenuButtonKeyFilter(QToolButton* button) : QObject(button), m_button(button) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The menu is looked up on each key press, so a menu set after the filter was installed is
        // still opened, and a button without one lets every key through.
        if (watched != m_button || event->type() != QEvent::KeyPress || !m_button->menu() ||
            !opensMenu(static_cast<QKeyEvent*>(event)))
            return false;
        // As the arrow's click does: the menu under the button, run until an item is chosen
        // or Esc closes it.
        m_button->showMenu();
        return true;
    }

private:
    QToolButton* m_button;
};

} // namespace

namespace Controls {

// setBuddy makes a mnemonic in the caption move the focus to control.
QLabel* captionFor(QWidget* control, const QString& caption, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setWordWrap(true);
    label->setBuddy(control);
    control->setAccessibleName(caption);
    return label;
}

QToolButton* toolButton(const char* name, const QString& caption, const QIcon& picture, QToolBar* bar)
{
    auto* button = named(new QToolButton(bar), name);
    button->setText(caption);
    button->setIcon(picture);
    // Style and icon size are copied from the bar so the button matches the bar's own buttons.
    button->setToolButtonStyle(bar->toolButtonStyle());
    button->setIconSize(bar->iconSize());
    bar->addWidget(button);
    return button;
}

void menuByKeyboard(QAbstractItemView* view)
{
    // The filter is parented to the view and needs no separate deletion.
    view->installEventFilter(new MenuKeyFilter(view));
}

void menuByKeyboard(QToolButton* button)
{
    button->installEventFilter(new MenuButtonKeyFilter(button));
}

} // namespace Controls
