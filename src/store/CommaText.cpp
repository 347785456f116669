/*
 * Converts between a list of texts and one comma text: join quotes only the items that need it,
 * doubling their quotes, and split reads that form back, with extractQuoted undoing the quoting. A
 * blank is any character from 1 to 0x20, so tabs and line breaks count as blanks.
 */
#include "store/CommaText.h"

namespace {

bool isBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 0x20;
}

bool needsQuotes(const QString& item)
{
    for (const QChar c : item) {
        if (isBlank(c) || c == QLatin1Char('"') || c == QLatin1Char(','))
            return true;
    }
    return false;
}

// Reads a quoted item starting at the opening quote; pos ends after the closing quote.
// An item whose closing quote is missing runs to the end of the text.
QString extractQuoted(const QString& text, qsizetype& pos)
{
    QString item;
    ++pos;
    for (;;) {
        const qsizetype quote = text.indexOf(QLatin1Char('"'), pos);
        if (quote < 0) {
            item += text.mid(pos);
            pos = text.size();
            return item;
        }
        // A doubled quote keeps one quote: the text up to and including the first is taken and the
        // second skipped, so "x""y" reads as x"y.
        if (quote + 1 < text.size() && text.at(quote + 1) == QLatin1Char('"')) {
            item += text.mid(pos, quote + 1 - pos);
            pos = quote + 2;
            continue;
        }
        item += text.mid(pos, quote - pos);
        pos = quote + 1;
        return item;
    }
}

} // namespace

namespace CommaText {

QString join(const QStringList& items)
{
    // Joined normally, one empty item would give an empty text, which split reads as no items at
    // all.
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    parts.reserve(items.size());
    for (const QString& item : items) {
        if (needsQuotes(item)) {
            QString quoted = item;
            quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
            parts.append(QLatin1Char('"') + quoted + QLatin1Char('"'));
        } else {
            parts.append(item);
        }
    }
    return parts.join(QLatin1Char(','));
}

QStringList split(const QString& source)
{
    // The text ends at a NUL character, as a C string would.
    const QString text = source.left(source.indexOf(QChar(0)) < 0 ? source.size() : source.indexOf(QChar(0)));
    const qsizetype size = text.size();
    QStringList items;
    qsizetype pos = 0;
    while (pos < size && isBlank(text.at(pos)))
        ++pos;
    while (pos < size) {
        if (text.at(pos) == QLatin1Char('"')) {
            items.append(extractQuoted(text, pos));
        } else {
            const qsizetype start = pos;
            // An unquoted item ends at a comma or any character up to 0x20, so a b splits into a
            // and b.
            while (pos < size && text.at(pos).unicode() > 0x20 && text.at(pos) != QLatin1Char(','))
                ++pos;
            items.append(text.mid(start, pos - start));
        }
        while (pos < size && isBlank(text.at(pos)))
            ++pos;
        if (pos < size && text.at(pos) == QLatin1Char(',')) {
            // A comma as the last character adds a final empty item: a, gives a and an empty item.
            // Two commas in a row give one through the unquoted branch: a,,b gives a, an empty
            // item, b.
            if (pos + 1 == size)
                items.append(QString());
            do {
                ++pos;
            } while (pos < size && isBlank(text.at(pos)));
        }
    }
    return items;
}

} // namespace CommaText
