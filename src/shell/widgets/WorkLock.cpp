#include "shell/widgets/WorkLock.h"

#include "platform/TaskPolling.h"

#include <QEvent>

namespace {

class DoubleClickAsOne : public QObject
{
public:
    using QObject::QObject;

protected:
    // Qt turns the second press of a double click into this event; without a press the
    // release that follows clicks nothing.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::MouseButtonDblClick; }
};

} // namespace

WorkLock::WorkLock(bool& busy, const QList<QWidget*>& controls) : m_busy(busy)
{
    m_busy = true;
    for (QWidget* control : controls) {
        if (control && !control->testAttribute(Qt::WA_Disabled)) {
            control->setEnabled(false);
            m_turnedOff.append(control);
        }
    }
}

WorkLock::~WorkLock()
{
    TaskPolling::dropPendingInput();
    for (const QPointer<QWidget>& control : std::as_const(m_turnedOff)) {
        if (control)
            control->setEnabled(true);
    }
    m_busy = false;
}

void WorkLock::takeDoubleClickAsOne(QWidget* button)
{
    button->installEventFilter(new DoubleClickAsOne(button));
}
