#pragma once

#include <QLabel>
#include <QStringList>

// A label that carries an accessible name of its own (what it is, such as "Hasło") and
// still lets a screen reader read what it shows: its plain text is the accessible value
// and the accessible text. A plain QLabel with a name hides its text behind the name.
class ReadableLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ReadableLabel(const QString& text, QWidget* parent = nullptr);

    // The shown text without markup.
    QString plainText() const;

    // As QLabel::setText, and tells assistive technology that the value changed.
    void setText(const QString& text);

    // Makes the label a control of its own, for a label that does something when clicked:
    // it takes the focus and draws it, and a left click, Enter, Space, Ctrl+C and the
    // "Press" action of assistive technology all emit pressed(). `description` says on the
    // bus what pressing does.
    void makePressable(const QString& description);
    bool isPressable() const { return m_pressable; }

    // The keys that press a pressable label, as assistive technology names them.
    static QStringList pressKeys();

signals:
    void pressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_pressable = false;
};
