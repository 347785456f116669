/*
 * Turns a UUID, from the given source or random, into the shipment's GUID text.
 */
#include "delivery/ShipmentGuid.h"

QString ShipmentGuid::make(const Source& source)
{
    return fromUuid(source ? source() : QUuid::createUuid());
}

QString ShipmentGuid::fromUuid(const QUuid& uuid)
{
    return QString::fromLatin1(uuid.toByteArray(QUuid::Id128)).toUpper();
}
