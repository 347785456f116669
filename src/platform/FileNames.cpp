#include "platform/FileNames.h"

namespace {

constexpr char16_t escapeBase = 0xDC80; // low surrogates: never part of a valid string on their own

// A low surrogate of that range on its own; one after a high surrogate is half of a character.
bool isEscape(QStringView name, qsizetype at)
{
    const char16_t c = name.at(at).unicode();
    return c >= escapeBase && c <= escapeBase + 0x7F && (at == 0 || !name.at(at - 1).isHighSurrogate());
}

// The length of the valid UTF-8 sequence at data[at], 0 when there is none.
int validSequence(const unsigned char* data, qsizetype size, qsizetype at)
{
    const unsigned char lead = data[at];
    if (lead < 0x80)
        return 1;
    int length;
    char32_t min;
    char32_t value;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, value = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > size)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((data[at + i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (data[at + i] & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString FileNames::fromLocal(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    QString name;
    name.reserve(bytes.size());
    qsizetype start = 0; // of the valid run not yet converted
    qsizetype at = 0;
    while (at < bytes.size()) {
        const int length = validSequence(data, bytes.size(), at);
        if (length > 0) {
            at += length;
            continue;
        }
        name += QString::fromUtf8(bytes.constData() + start, at - start);
        name += QChar(char16_t(escapeBase + (data[at] & 0x7F)));
        // Only bytes 0x80 to 0xFF can be undecodable, so 7 bits say which one it was.
        ++at;
        start = at;
    }
    name += QString::fromUtf8(bytes.constData() + start, at - start);
    return name;
}

QByteArray FileNames::toLocal(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isEscape(name, i))
            continue;
        bytes += QStringView(name).mid(start, i - start).toUtf8();
        bytes += char(0x80 | (name.at(i).unicode() - escapeBase));
        start = i + 1;
    }
    bytes += QStringView(name).mid(start).toUtf8();
    return bytes;
}

QString FileNames::shown(const QString& name)
{
    QString result = name;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (isEscape(name, i))
            result[i] = QChar::ReplacementCharacter;
    }
    return result;
}
