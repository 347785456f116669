#pragma once

#include <QByteArray>
#include <QString>

namespace TextTrim {

// Leading and trailing characters up to U+0020 removed (blanks and control characters only);
// other spaces, such as the no-break space, stay.
QString trimControls(const QString& text);

// How much of a peer's text (a server's reply, an error page, a program's output) is kept
// and shown: enough for any real explanation, little enough that a message box still fits
// on the screen and a database row stays small.
constexpr qsizetype peerTextLimit = 4096;

// The text cut to at most `limit` characters (UTF-16 units), the last of them "…" when
// anything was cut off. A character of two units is never split.
QString capped(const QString& text, qsizetype limit = peerTextLimit);

// A peer's UTF-8 text gathered as it arrives, keeping no more than capped() would show:
// however long the peer goes on, the memory held stays at `limit` bytes.
class BoundedText
{
public:
    explicit BoundedText(qsizetype limit = peerTextLimit) : m_limit(limit) {}

    void append(const char* data, qsizetype size);
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }
    void clear();

    bool isEmpty() const { return m_bytes.isEmpty(); }
    bool wasCut() const { return m_cut; }
    // What was kept, decoded, ending in "…" when more came.
    QString text() const;

private:
    QByteArray m_bytes;
    qsizetype m_limit;
    bool m_cut = false;
};

} // namespace TextTrim
