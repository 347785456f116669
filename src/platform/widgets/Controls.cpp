#include "platform/widgets/Controls.h"

#include <QLabel>

namespace Controls {

QLabel* captionFor(QWidget* control, const QString& caption, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setWordWrap(true);
    label->setBuddy(control);
    control->setAccessibleName(caption);
    return label;
}

} // namespace Controls
