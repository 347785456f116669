#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <span>
#include <variant>

struct Settings;

// One column of CONFIG: what it stores, its value in the default row, where the settings
// load copies it and which control of the settings page edits it.
struct SettingsColumn
{
    enum class Type {
        Integer,
        Varchar,  // at most `length` characters
        TextBlob, // any length
        Flag,     // VARCHAR(1): "T" or "F"
    };

    using Text = QString& (*)(Settings&);
    using YesNo = bool& (*)(Settings&);
    using Number = qint32& (*)(Settings&);
    // Where the load copies the column: a text (an Integer column as decimal text, a null
    // leaving the text as it was), a yes/no from "T", or a number (a null giving the
    // default value). None for the key, the methods (the load decides them with the
    // maker's settings) and a column the send reads from the record itself.
    using Member = std::variant<std::monostate, Text, YesNo, Number>;

    const char* name;
    Type type;
    int length;                 // VARCHAR characters; 0 for numbers and text BLOBs
    QVariant (*defaultValue)(); // the value in the default row; nullptr: null
    Member member;
    bool secret;         // stored under the stored-data cipher
    const char* control; // object name of the settings page's control; nullptr: none

    bool isNumber() const { return type == Type::Integer; }
};

// The columns of CONFIG in their physical order, on which the settings export relies.
std::span<const SettingsColumn> settingsColumns();
// The column of that name, case-insensitive; nullptr when CONFIG has none.
const SettingsColumn* settingsColumn(const QString& name);
