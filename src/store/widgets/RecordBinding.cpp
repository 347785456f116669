/*
 * Keeps widgets and settings-record columns in step. Each bind registers a Link and connects the
 * widget's change signal to write, while the record's dataChanged signal refills the controls
 * through show. Two guards stop feedback loops: m_filling makes change signals raised by show
 * itself be ignored, and m_writing skips refilling the control whose own edit caused dataChanged.
 * m_links is only appended to, so the index each lambda captures keeps pointing at its own link.
 */
#include "store/widgets/RecordBinding.h"

#include "store/SettingsRecord.h"
#include "store/widgets/WholeNumberValidator.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// show treats any stored text other than "T" as not ticked.
const QString kYes = QStringLiteral("T");
const QString kNo = QStringLiteral("F");

// The record keeps CR LF while the plain-text edit uses bare line feeds, so the text is converted
// both ways: "a\r\nb" shows as "a\nb" and is stored back as "a\r\nb".
QString memoText(const QString& stored)
{
    QString text = stored;
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString storedText(const QString& memo)
{
    QString text = memo;
    return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

// Text set without typing (by a program or through assistive technology) is not checked
// by the edit's validator.
bool acceptable(QLineEdit* edit)
{
    const QValidator* validator = edit->validator();
    if (!validator)
        return true;
    QString text = edit->text();
    // validate takes its arguments by reference, hence the copies; only Invalid is refused, so
    // intermediate text passes.
    int position = 0;
    return validator->validate(text, position) != QValidator::Invalid;
}

} // namespace

RecordBinding::RecordBinding(SettingsRecord& record, QObject* parent) : QObject(parent), m_record(record)
{
    // Any change of the record refills the controls.
    connect(&m_record, &SettingsRecord::dataChanged, this, &RecordBinding::fill);
}

void RecordBinding::add(QWidget* control, const QString& column, Kind kind)
{
    m_links.append({control, column, kind});
    // Shown at once, so the control gets the current value and enabled state when it is bound.
    show(m_links.last());
}

void RecordBinding::bind(QLineEdit* edit, const QString& column)
{
    // Number columns get the validator and no length limit; other columns get a limit only when
    // their length is positive.
    if (SettingsRecord::isNumberColumn(column))
        edit->setValidator(new WholeNumberValidator(edit));
    else if (const int length = SettingsRecord::maxLength(column); length > 0)
        edit->setMaxLength(length);
    // Taken before add appends, so it equals the new link's position.
    const qsizetype index = m_links.size();
    // Any change of the text counts, typed or set through assistive technology; what the
    // binding shows itself does not. Text that bypassed the validator is refused.
    connect(edit, &QLineEdit::textChanged, this, [this, index, edit] {
        if (m_filling)
            return;
        if (!acceptable(edit)) {
            // Refused text is replaced by the record's value, which undoes it.
            show(m_links.at(index));
            return;
        }
        write(m_links.at(index));
    });
    add(edit, column, Kind::Edit);
}

void RecordBinding::bind(QPlainTextEdit* memo, const QString& column)
{
    const qsizetype index = m_links.size();
    connect(memo, &QPlainTextEdit::textChanged, this, [this, index] {
        if (!m_filling)
            write(m_links.at(index));
    });
    add(memo, column, Kind::Memo);
}

void RecordBinding::bind(QCheckBox* box, const QString& column)
{
    const qsizetype index = m_links.size();
    connect(box, &QCheckBox::toggled, this, [this, index] {
        if (!m_filling)
            write(m_links.at(index));
    });
    add(box, column, Kind::Check);
}

void RecordBinding::fill()
{
    for (const Link& link : std::as_const(m_links))
        if (link.control != m_writing)
            show(link);
}

void RecordBinding::write(const Link& link)
{
    // With the record not open, the change is dropped and the control is restored.
    if (!m_record.isActive()) {
        show(link);
        return;
    }
    QVariant value;
    switch (link.kind) {
    case Kind::Edit: {
        const QString text = static_cast<QLineEdit*>(link.control)->text();
        // An empty text is stored as a null value.
        value = text.isEmpty() ? QVariant() : QVariant(text);
        break;
    }
    case Kind::Memo: {
        const QString text = static_cast<QPlainTextEdit*>(link.control)->toPlainText();
        value = text.isEmpty() ? QVariant() : QVariant(storedText(text));
        break;
    }
    case Kind::Check:
        value = static_cast<QCheckBox*>(link.control)->isChecked() ? kYes : kNo;
        break;
    }
    // The previous control is restored afterwards, so a write nested inside setValue does not
    // clear the outer one's mark.
    QWidget* const previous = m_writing;
    m_writing = link.control;
    m_record.setValue(link.column, value);
    m_writing = previous;
}

void RecordBinding::show(const Link& link)
{
    // Saved and restored so that a nested show does not end the filling of an outer one early.
    const bool wasFilling = m_filling;
    m_filling = true;
    link.control->setEnabled(m_record.isActive());
    const QString text = m_record.text(link.column);
    switch (link.kind) {
    case Kind::Edit: {
        auto* edit = static_cast<QLineEdit*>(link.control);
        // setText runs only when the text differs, which avoids needless resets and change
        // signals.
        if (edit->text() != text)
            edit->setText(text);
        break;
    }
    case Kind::Memo: {
        auto* memo = static_cast<QPlainTextEdit*>(link.control);
        if (memo->toPlainText() != memoText(text))
            memo->setPlainText(memoText(text));
        break;
    }
    case Kind::Check:
        static_cast<QCheckBox*>(link.control)->setChecked(text == kYes);
        break;
    }
    m_filling = wasFilling;
}
