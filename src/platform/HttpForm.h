#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The fields of an application/x-www-form-urlencoded request body, in the order they
// were added; a name may occur more than once.
//
// The body is "name=value" pairs joined by "&". In names and values the bytes A-Z, a-z,
// 0-9 and "*", "-", ".", "_" stand as themselves, a blank becomes "+", and every other
// byte becomes "%" and two upper-case hexadecimal digits. A "%" therefore travels as
// "%25", so a value that is already percent-encoded arrives encoded once more.
class HttpForm
{
public:
    // Texts travel as their UTF-8 bytes.
    void add(const QString& name, const QString& value);
    // Bytes travel as they are, for fields that are not UTF-8 text.
    void addBytes(const QByteArray& name, const QByteArray& value);

    const QList<QPair<QByteArray, QByteArray>>& fields() const { return m_fields; }
    bool isEmpty() const { return m_fields.isEmpty(); }

    // The request body.
    QByteArray encoded() const;

    // One name or value in the form's encoding.
    static QByteArray encode(const QByteArray& bytes);

private:
    QList<QPair<QByteArray, QByteArray>> m_fields;
};
