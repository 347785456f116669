#pragma once

#include <QByteArray>
#include <QString>

// What the maker's registration service does with the form the program posts.
namespace MakerSide {

// The envelope field as the service reads it: the form's encoding undone, then the
// program's own percent-encoding (a "+" standing for a blank). Empty when the body holds
// no such field.
QString envelopeOf(const QByteArray& formBody);

// The registration record's JSON text, the envelope opened with the service's copy of the key.
QString openEnvelope(const QString& envelope);

} // namespace MakerSide
