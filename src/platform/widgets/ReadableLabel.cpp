#include "platform/widgets/ReadableLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextDocument>

namespace {

class ReadableLabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ReadableLabelAccessible(ReadableLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        // The name and the description stay the widget's own (the description falls back
        // to the tool tip).
        if (t == QAccessible::Value)
            return shown();
        return QAccessibleWidget::text(t);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // A read-only text without caret or selection.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        return shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

private:
    QString shown() const { return static_cast<const ReadableLabel*>(object())->plainText(); }
};

QAccessibleInterface* readableLabelFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("ReadableLabel") && object && object->isWidgetType())
        return new ReadableLabelAccessible(static_cast<ReadableLabel*>(object));
    return nullptr;
}

} // namespace

ReadableLabel::ReadableLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    static const bool installed = (QAccessible::installFactory(readableLabelFactory), true);
    Q_UNUSED(installed);
}

QString ReadableLabel::plainText() const
{
    const QString shown = text();
    if (textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(shown)))
        return shown;
    QTextDocument document;
    document.setHtml(shown);
    return document.toPlainText();
}

void ReadableLabel::setText(const QString& text)
{
    QLabel::setText(text);
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, plainText());
        QAccessible::updateAccessibility(&event);
    }
}
