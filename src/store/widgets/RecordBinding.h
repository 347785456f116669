#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QWidget;
class SettingsRecord;

// Ties controls to columns of the settings record, both ways: what the user types or
// ticks goes into the row at once (a browsing row enters editing), and the controls show
// the row whenever it changes otherwise. Filling the controls never edits the row.
// Controls are disabled while the record is not open.
class RecordBinding : public QObject
{
    Q_OBJECT

public:
    explicit RecordBinding(SettingsRecord& record, QObject* parent = nullptr);

    // An edit gets the column's maximum length; a number column accepts whole numbers only.
    void bind(QLineEdit* edit, const QString& column);
    // Line breaks are kept as CR LF in the row.
    void bind(QPlainTextEdit* memo, const QString& column);
    // Ticked is "T", not ticked "F".
    void bind(QCheckBox* box, const QString& column);

    // Shows the record's values in every bound control.
    void fill();

private:
    enum class Kind { Edit, Memo, Check };
    struct Link
    {
        QWidget* control;
        QString column;
        Kind kind;
    };

    void add(QWidget* control, const QString& column, Kind kind);
    void write(const Link& link);
    void show(const Link& link);

    SettingsRecord& m_record;
    QList<Link> m_links;
    QWidget* m_writing = nullptr;
    bool m_filling = false;
};
