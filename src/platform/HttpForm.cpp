/*
 * Keeps form fields as byte pairs in insertion order and joins them into an urlencoded body,
 * passing each name and value through encode().
 */
#include "platform/HttpForm.h"

void HttpForm::add(const QString& name, const QString& value)
{
    m_fields.append({name.toUtf8(), value.toUtf8()});
}

void HttpForm::addBytes(const QByteArray& name, const QByteArray& value)
{
    m_fields.append({name, value});
}

QByteArray HttpForm::encoded() const
{
    QByteArray body;
    // The separator goes only between fields: no fields give an empty body, and one field gives
    // "name=value".
    for (const auto& field : m_fields) {
        if (!body.isEmpty())
            body += '&';
        body += encode(field.first);
        body += '=';
        body += encode(field.second);
    }
    return body;
}

QByteArray HttpForm::encode(const QByteArray& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    // Each byte expands to at most 3, hence the reserve. Example: "a b%" becomes "a+b%25"; the
    // high nibble picks the first digit, the low nibble the second.
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '*' || byte == '-' || byte == '.' || byte == '_') {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}
