/*
 * Cuts recipient fields into entries at "," and ";", checks each entry as an e-mail address or a
 * phone number, brings numbers into one form, and masks lists for display. The split helpers pass
 * each trimmed entry to normalizephonenumber or ValidEmail. Those two rely on IsInteger and on a
 * character-class state machine. recordedRecipientList and restoredRecipientList work as a pair:
 * the first shortens a list to a stored column width and marks the cut, the second reads a stored
 * value back and tells whether recipients were lost.
 */
#include "delivery/RecipientLists.h"

#include "platform/TextTrim.h"

#include <limits>

namespace {

// Example: "a,,b;" gives "a", "" and "b". A trailing separator adds no empty entry, but a
// separator between two others does.
QStringList splitEntries(const QString& text)
{
    QStringList entries;
    QString piece;
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char(';')) {
            entries << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty())
        entries << piece;
    return entries;
}

bool isControl(char16_t c)
{
    return c < 0x20 || c == 0x7F;
}

bool isAtom(char16_t c)
{
    // Atom characters are Latin-1 characters from "!" upward, except DEL and the specials listed
    // below. Anything above U+00FF is refused.
    if (c < 0x21 || c > 0xFF || c == 0x7F)
        return false;
    return !QStringView(u"()<>@,;:\\/\".[]").contains(QChar(c));
}

bool isQuotedText(char16_t c)
{
    // Inside quotes any Latin-1 character except CR, quote and backslash may stand. Control
    // characters never reach this test, as ValidEmail refuses them first.
    return c <= 0xFF && c != u'\r' && c != u'"' && c != u'\\';
}

bool isLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isLetterOrDigit(char16_t c)
{
    return isLetter(c) || (c >= u'0' && c <= u'9');
}

QString masked(const QStringList& entries, bool keepFirstTwo)
{
    QStringList result;
    for (const QString& entry : entries) {
        QString mask = entry;
        const qsizetype n = entry.size();
        for (qsizetype p = 1; p <= n; ++p) {
            const bool keep = p > n - 2 || (keepFirstTwo && p < 3);
            if (!keep)
                mask[p - 1] = QLatin1Char('*');
        }
        result << mask;
    }
    return result.join(QStringLiteral(", "));
}

} // namespace

bool split_email_addresses(const QString& text, QStringList& list)
{
    bool ok = true;
    // An entry that fails makes the result false, but the loop goes on, so every valid address
    // still reaches list.
    for (const QString& entry : splitEntries(text)) {
        const QString address = TextTrim::trimControls(entry);
        if (ValidEmail(address))
            list << address;
        else
            ok = false;
    }
    return ok;
}

bool split_phone_numbers_and_mail_addresses(const QString& to_phones_and_emails, QStringList& phones,
                                            QStringList& emails)
{
    bool ok = true;
    for (const QString& entry : splitEntries(to_phones_and_emails)) {
        const QString trimmed = TextTrim::trimControls(entry);
        // An entry is tried as a number first and counts as an address only when it does not pass
        // as a number. An empty entry passes normalizephonenumber without a number, so it is
        // neither added nor refused.
        if (normalizephonenumber(trimmed, QStringLiteral("K"), phones))
            continue;
        if (ValidEmail(trimmed))
            emails << trimmed;
        else
            ok = false;
    }
    return ok;
}

bool normalizephonenumber(const QString& to_numbers, const QString& rodzaj, QStringList& list)
{
    Q_UNUSED(rodzaj) // every caller asks for mobile numbers
    bool ok = true;
    for (const QString& entry : splitEntries(to_numbers)) {
        QString number = TextTrim::trimControls(entry);
        if (number.isEmpty())
            continue;
        // Example: "+48 600-100-200" loses its plus sign, dashes and blanks to become
        // "48600100200". The leading "48" is then removed to leave "600100200", and the nine
        // digits get "+48", giving "+48600100200".
        number.remove(QLatin1Char('+')).remove(QLatin1Char('-')).remove(QLatin1Char(' '));
        if (number.startsWith(QLatin1String("48")))
            number.remove(0, 2);
        // A non-numeric entry ends the whole call with false at once and leaves the numbers of
        // earlier entries in list. An entry that is too short only marks the result and lets the
        // remaining entries be read.
        if (!IsInteger(number))
            return false;
        // Going through int drops leading zeros, so "0600100200" counts as nine digits. A value
        // past the 32-bit range was already refused by IsInteger.
        number = QString::number(number.toInt());
        if (number.startsWith(QLatin1String("58")))
            return false;
        // Nine digits get the country prefix, ten or more digits are kept bare, and fewer than
        // nine fail the entry.
        if (number.size() == 9)
            number.prepend(QLatin1String("+48"));
        else if (number.size() < 9) {
            ok = false;
            continue;
        }
        list << number;
    }
    return ok;
}

bool IsInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return false;
    // The negative bound is one larger, so "-2147483648" passes and "2147483648" does not. The sum
    // is kept in 64 bits and checked after each digit, so it cannot overflow before the test.
    const qint64 limit = negative ? -qint64(std::numeric_limits<qint32>::min()) : std::numeric_limits<qint32>::max();
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
        if (value > limit)
            return false;
    }
    return true;
}

bool ValidEmail(const QString& text)
{
    // An SMTP path holds at most 256 octets with its angle brackets; a longer address
    // would go out as one oversized RCPT TO line.
    if (text.size() > 254)
        return false;
    enum class State { Start, Atom, QuotedText, QuotedPair, AfterQuote, LocalDot, DomainStart, Label, Hyphen };
    State state = State::Start;
    // Counts domain labels. It starts at 1 because the first label has no dot before it.
    int labels = 1;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (isControl(c))
            return false;
        switch (state) {
        // The local part is made of atoms or quoted strings separated by dots. A dot must be
        // followed by another atom or a quote, so "a..b" and "a.@x" fail.
        case State::Start:
        case State::LocalDot:
            if (isAtom(c))
                state = State::Atom;
            else if (c == u'"')
                state = State::QuotedText;
            else
                return false;
            break;
        case State::Atom:
            if (c == u'@')
                state = State::DomainStart;
            else if (c == u'.')
                state = State::LocalDot;
            else if (!isAtom(c))
                return false;
            break;
        case State::QuotedText:
            if (c == u'\\')
                state = State::QuotedPair;
            else if (c == u'"')
                state = State::AfterQuote;
            else if (!isQuotedText(c))
                return false;
            break;
        case State::QuotedPair:
            // Any character after a backslash is taken, since control characters were already
            // refused above.
            state = State::QuotedText;
            break;
        case State::AfterQuote:
            if (c == u'@')
                state = State::DomainStart;
            else if (c == u'.')
                state = State::LocalDot;
            else
                return false;
            break;
        case State::DomainStart:
            // Each domain label starts with a letter and goes on with letters, digits and inner
            // hyphens. A hyphen must be followed by a letter or digit before the next dot or the
            // end.
            if (isLetter(c))
                state = State::Label;
            else
                return false;
            break;
        case State::Label:
            if (c == u'.') {
                state = State::DomainStart;
                ++labels;
            } else if (c == u'-') {
                state = State::Hyphen;
            } else if (!isLetterOrDigit(c)) {
                return false;
            }
            break;
        case State::Hyphen:
            if (isLetterOrDigit(c))
                state = State::Label;
            else if (c != u'-')
                return false;
            break;
        }
    }
    return state == State::Label && labels >= 2;
}

QString phones_tekst_to_stars(const QStringList& phones)
{
    return masked(phones, false);
}

QString mail_tekst_to_stars(const QStringList& emails)
{
    return masked(emails, true);
}

QString shortenedListMark()
{
    // U+2026, the horizontal ellipsis.
    return QStringLiteral("\u2026");
}

QString recordedRecipientList(const QStringList& emails, int width)
{
    // A list that fills the whole width is shortened too: a full column without the mark is
    // what older records cut at any character look like.
    const QString whole = emails.join(QLatin1Char(','));
    if (whole.size() < width)
        return whole;
    const QString mark = QLatin1Char(',') + shortenedListMark();
    QString kept;
    for (const QString& email : emails) {
        const qsizetype grown = kept.size() + (kept.isEmpty() ? 0 : 1) + email.size();
        if (grown + mark.size() > width)
            break;
        if (!kept.isEmpty())
            kept += QLatin1Char(',');
        kept += email;
    }
    // When not even the first address fits, the mark stands alone without a comma.
    return kept.isEmpty() ? shortenedListMark() : kept + mark;
}

QString restoredRecipientList(const QString& recorded, int width, bool& incomplete)
{
    incomplete = recorded.endsWith(shortenedListMark());
    // A value shorter than the width was recorded whole.
    if (incomplete || recorded.size() < width)
        return recorded;
    incomplete = true;
    const qsizetype separator = qMax(recorded.lastIndexOf(QLatin1Char(',')), recorded.lastIndexOf(QLatin1Char(';')));
    if (separator < 0)
        return shortenedListMark();
    return recorded.left(separator + 1) + shortenedListMark();
}
