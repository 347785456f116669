#pragma once

#include <QString>
#include <QStringList>

// The comma text in which a list-view stream keeps a row's sub-items.
namespace CommaText {

// Joins the items with ",". An item holding a blank, a control character, a "," or a
// double quote is put in double quotes with its quotes doubled; a list of one empty item
// is written as two double quotes.
QString join(const QStringList& items);

// Splits a comma text back into items: at commas, and at blanks outside double quotes.
QStringList split(const QString& text);

} // namespace CommaText
