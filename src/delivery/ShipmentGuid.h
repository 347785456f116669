#pragma once

#include <QString>
#include <QUuid>

#include <functional>

// The name of one shipment: a new random GUID written as its 32 hexadecimal digits in upper
// case, without braces or hyphens. It names the cloud object, ends the shipment's links and
// identifies the shipment to the maker's service.
class ShipmentGuid
{
public:
    // Where new GUIDs come from; tests put a fixed one in place of the random source.
    using Source = std::function<QUuid()>;

    // A new shipment GUID from the source, or from a random UUID when none is given.
    static QString make(const Source& source = Source());

    // The GUID's digits in the order of its usual text, in upper case.
    static QString fromUuid(const QUuid& uuid);
};
