#include "platform/widgets/Controls.h"

#include "platform/widgets/AccessibleViews.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>

namespace {

class MenuKeyFilter : public QObject
{
public:
    explicit MenuKeyFilter(QAbstractItemView* view) : QObject(view), m_view(view) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_view || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool menuKey = key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier;
        const bool shiftF10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
        if (!menuKey && !shiftF10)
            return false;
        AccessibleViews::showContextMenu(m_view);
        return true;
    }

private:
    QAbstractItemView* m_view;
};

} // namespace

namespace Controls {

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
    button->setToolButtonStyle(bar->toolButtonStyle());
    button->setIconSize(bar->iconSize());
    bar->addWidget(button);
    return button;
}

void menuByKeyboard(QAbstractItemView* view)
{
    view->installEventFilter(new MenuKeyFilter(view));
}

} // namespace Controls
