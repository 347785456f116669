/*
 * Percent-encodes text one UTF-16 unit or surrogate pair at a time. Listed characters are copied,
 * a blank becomes a plus, and anything else is written as its UTF-8 bytes through a prebuilt table
 * of three-character %xx entries.
 */
#include "delivery/UrlEncodeUtf8.h"

#include <array>

namespace {

// Entry i is "%" and the two lower-case hexadecimal digits of i.
constexpr std::array<std::array<char, 3>, 256> makeHexTable()
{
    constexpr char digits[] = "0123456789abcdef";
    std::array<std::array<char, 3>, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = {'%', digits[i >> 4], digits[i & 0x0F]};
    return table;
}

// Built at compile time, so appendByte only copies three characters.
constexpr auto hex = makeHexTable();

void appendByte(QString& out, unsigned byte)
{
    // The mask keeps the index inside the 256 entries.
    const auto& entry = hex[byte & 0xFF];
    out += QLatin1Char(entry[0]);
    out += QLatin1Char(entry[1]);
    out += QLatin1Char(entry[2]);
}

bool standsAsItself(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
        return true;
    switch (c) {
    case u'-':
    case u'_':
    case u'.':
    case u'!':
    case u'*':
    case u'~':
    case u'\\':
    case u'(':
    case u')':
        return true;
    default:
        return false;
    }
}

} // namespace

QString fnstUrlEncodeUTF8(const QString& stInput)
{
    QString out;
    // A first guess only: a unit that takes three UTF-8 bytes grows to nine characters.
    out.reserve(stInput.size() * 3);
    for (qsizetype i = 0; i < stInput.size(); ++i) {
        const char16_t c = stInput.at(i).unicode();
        char32_t code = c;
        if (standsAsItself(c)) {
            out += QChar(c);
            continue;
        }
        if (c == u' ') {
            out += QLatin1Char('+');
            continue;
        }
        // A high surrogate followed by a low one is merged into one code point and both units are
        // consumed; e.g. U+1F600 becomes %f0%9f%98%80.
        if (QChar::isHighSurrogate(c) && i + 1 < stInput.size() && stInput.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, stInput.at(++i).unicode());
        } else if (QChar::isSurrogate(c)) {
            code = 0xFFFD; // half a pair has no UTF-8 form
        }
        // Below 0x80 one byte is written, e.g. a comma (0x2C) becomes %2c; wider code points take
        // two, three or four bytes, e.g. ł (U+0142) gives 0xC0+5 and 0x80+2, that is %c5%82.
        if (code < 0x80) {
            appendByte(out, code);
        } else if (code < 0x800) {
            appendByte(out, 0xC0 + (code >> 6));
            appendByte(out, 0x80 + (code & 0x3F));
        } else if (code < 0x10000) {
            appendByte(out, 0xE0 + (code >> 12));
            appendByte(out, 0x80 + ((code >> 6) & 0x3F));
            appendByte(out, 0x80 + (code & 0x3F));
        } else {
            appendByte(out, 0xF0 + (code >> 18));
            appendByte(out, 0x80 + ((code >> 12) & 0x3F));
            appendByte(out, 0x80 + ((code >> 6) & 0x3F));
            appendByte(out, 0x80 + (code & 0x3F));
        }
    }
    return out;
}
