#pragma once

#include <QString>
#include <QStringList>

// The script of a settings export file, read as untrusted input. The cipher's key is the
// same in every installation, so anyone can make such a file; only what the export itself
// writes is let through:
// - comments from "--" to the end of the line (outside a literal);
// - "DELETE FROM CONFIG";
// - "INSERT INTO CONFIG [(column, ...)] VALUES (value, ...)", each value NULL, a whole
//   number with an optional "-", or a single-quoted text ('' for a quote; it may span lines
//   and hold ";" or "--");
// - each statement ends with ";", and no other statement begins on the line of that ";".
// Anything else refuses the whole script. The statements are handed back rewritten from
// the parsed values, so nothing but the parsed values reaches the database.
class SettingsScript
{
public:
    enum class Fault {
        None,
        Empty,      // no statement at all
        Cut,        // a literal, a quoted name or the last statement does not end
        Unreadable, // characters that no exported script holds
        Refused,    // a statement other than the two above
        SameLine,   // a statement begins on the line where the previous one ended
    };

    struct Parsed
    {
        Fault fault = Fault::None;
        QStringList statements; // only when fault is None
        int line = 0;           // 1-based line of the fault
        QString excerpt;        // the start of the refused statement, on one line
    };

    static Parsed parse(const QString& text);

    // A text as a single-quoted SQL literal.
    static QString literal(const QString& text);
};
