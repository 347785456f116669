#include "platform/TextTrim.h"

namespace TextTrim {

namespace {

const QChar ellipsis(0x2026);

// The first `count` units of the text, one less when the last of them would be the first
// half of a surrogate pair.
QString leftWhole(const QString& text, qsizetype count)
{
    if (count <= 0)
        return QString();
    if (count < text.size() && text.at(count - 1).isHighSurrogate())
        --count;
    return text.left(count);
}

// The length of the bytes without a UTF-8 sequence that the cut left incomplete at the end.
qsizetype completeUtf8(const QByteArray& bytes)
{
    const qsizetype size = bytes.size();
    qsizetype lead = size - 1;
    while (lead >= 0 && lead > size - 4 && (uchar(bytes.at(lead)) & 0xC0) == 0x80)
        --lead;
    if (lead < 0)
        return size;
    const uchar first = uchar(bytes.at(lead));
    const qsizetype length = first < 0x80 ? 1 : (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : 4;
    return lead + length > size ? lead : size;
}

} // namespace

QString trimControls(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QString capped(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return leftWhole(text, limit - 1) + ellipsis;
}

void BoundedText::append(const char* data, qsizetype size)
{
    const qsizetype room = qMax<qsizetype>(0, m_limit - m_bytes.size());
    if (size > room)
        m_cut = true;
    m_bytes.append(data, qMin(size, room));
}

void BoundedText::clear()
{
    m_bytes.clear();
    m_cut = false;
}

QString BoundedText::text() const
{
    if (!m_cut)
        return QString::fromUtf8(m_bytes);
    const QString kept = QString::fromUtf8(m_bytes.left(completeUtf8(m_bytes)));
    return leftWhole(kept, m_limit - 1) + ellipsis;
}

} // namespace TextTrim
