/*
 * Plays the registration service: envelopeOf strips the field name and undoes two rounds of form
 * decoding, and openEnvelope decrypts the result with the shared registration key.
 */
#include "support/MakerSide.h"

#include "store/TextCiphers.h"
#include "support/EnvelopeKeys.h"

namespace MakerSide {

QString envelopeOf(const QByteArray& formBody)
{
    if (!formBody.startsWith("aqq="))
        return {};
    QByteArray value = formBody.mid(4);
    // Each round turns "+" into a blank before percent-decoding, as form decoding does.
    value.replace('+', ' ');
    value = QByteArray::fromPercentEncoding(value);
    value.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
}

QString openEnvelope(const QString& envelope)
{
    TextCiphers ciphers;
    return ciphers.decrypt_dynamic_iv(envelope, QLatin1String(EnvelopeKeys::registrationKey));
}

} // namespace MakerSide
