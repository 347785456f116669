#pragma once

#include <QLabel>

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
};
