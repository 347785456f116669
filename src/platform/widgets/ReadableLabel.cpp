/*
 * Gives screen readers both a label's own accessible name and what it shows, and turns a label
 * into a pressable control on request. Qt creates ReadableLabelAccessible through the factory that
 * the first ReadableLabel constructor installs. That object reads plainText() for both the value
 * and the text interface, and emits pressed() for the "Press" action. setText() reports each
 * change of the shown text as a value change. Once makePressable() has run, the key, mouse and
 * paint handlers act as a button: they emit pressed() and draw a focus frame.
 */
#include "platform/widgets/ReadableLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextDocument>

namespace {

// Exposes the label twice over: as a static-text widget, and as a read-only text interface over
// the label's plain text.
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
        // Every other role, such as the name and the description, keeps what the widget itself
        // sets.
        return QAccessibleWidget::text(t);
    }

    // A pressable label does on "Press" what a click does; its focus stays an action too.
    QStringList actionNames() const override
    {
        // The base actions stay. "Press" goes first so that it is the label's default action, but
        // it is offered only while the label is pressable and enabled.
        QStringList names = QAccessibleWidget::actionNames();
        if (label()->isPressable() && label()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override
    {
        // Asking actionNames() again refuses "Press" on a disabled or non-pressable label instead
        // of emitting pressed() anyway.
        if (name == pressAction() && actionNames().contains(name))
            emit label()->pressed();
        else
            QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == pressAction() && label()->isPressable())
            return ReadableLabel::pressKeys();
        return QAccessibleWidget::keyBindingsForAction(name);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Without this cast a screen reader would find no text interface and could read only the
        // name.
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
        // Offsets count UTF-16 units of the plain text: for "Hasło", text(1, 3) gives "as", and
        // mid() cuts short a range that runs past the end.
        return shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int) const override { return QRect(); }
    // -1 means that no character lies at any point, since no character geometry is kept.
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // A single run without attributes spans the whole text.
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

private:
    // The static_cast holds because the factory builds this interface only for objects named
    // ReadableLabel.
    ReadableLabel* label() const { return static_cast<ReadableLabel*>(object()); }
    QString shown() const { return label()->plainText(); }
};

// Returns nullptr for every other class, so that Qt's own interfaces still serve them.
QAccessibleInterface* readableLabelFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("ReadableLabel") && object && object->isWidgetType())
        return new ReadableLabelAccessible(static_cast<ReadableLabel*>(object));
    return nullptr;
}

} // namespace

ReadableLabel::ReadableLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // The static initialiser runs once, on the first construction, so the factory is installed a
    // single time however many labels are made.
    static const bool installed = (QAccessible::installFactory(readableLabelFactory), true);
    Q_UNUSED(installed);
}

QString ReadableLabel::plainText() const
{
    const QString shown = text();
    // AutoText counts as plain unless the text looks like markup; otherwise the HTML is parsed, so
    // "<b>Tak</b>" gives "Tak".
    if (textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(shown)))
        return shown;
    QTextDocument document;
    document.setHtml(shown);
    return document.toPlainText();
}

void ReadableLabel::setText(const QString& text)
{
    QLabel::setText(text);
    // The event is built only while assistive technology listens, and it carries the new text
    // without markup.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, plainText());
        QAccessible::updateAccessibility(&event);
    }
}

void ReadableLabel::makePressable(const QString& description)
{
    m_pressable = true;
    // StrongFocus lets both Tab and a click reach the label, which its key handling needs.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleDescription(description);
}

QStringList ReadableLabel::pressKeys()
{
    return {QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText),
            QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText),
            QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText)};
}

void ReadableLabel::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked off so that the keypad Enter counts as plain, while Shift+Enter or
    // Ctrl+Space do not press.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool enter = plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
    const bool space = plain && event->key() == Qt::Key_Space;
    // Any other key, or any key on a label that is not pressable, goes on to QLabel.
    if (m_pressable && (enter || space || event->matches(QKeySequence::Copy))) {
        event->accept();
        emit pressed();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ReadableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // As with a button, a press only counts when it is released inside the label: dragging out
    // before letting go cancels it.
    if (m_pressable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        emit pressed();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

// A label draws no focus of its own; a keyboard user must still see where Enter goes.
void ReadableLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!m_pressable || !hasFocus())
        return;
    // The frame is painted after the label's contents so that it lies on top of them, within the
    // contents rectangle.
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = contentsRect();
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}
