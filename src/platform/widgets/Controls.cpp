#include "platform/widgets/Controls.h"

#include "platform/widgets/AccessibleViews.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLabel>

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

void menuByKeyboard(QAbstractItemView* view)
{
    view->installEventFilter(new MenuKeyFilter(view));
}

} // namespace Controls
