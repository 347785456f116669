#pragma once

#include <QString>

// The shipment GUID and the three links made from it, all at one moment of the send.
struct ShipmentLinks
{
    QString guid;
    QString download_url;       // "https://" maker's host "/download/" GUID
    QString check_url;          // "https://" maker's host "/check/" GUID
    QString download_cloud_url; // "https://" bucket host "/" GUID: the uploaded object

    // The cloud object's request path: "/" and the GUID.
    QString cloudPath() const { return QLatin1Char('/') + guid; }

    static ShipmentLinks make(const QString& guid, const QString& makerHost, const QString& bucketHost);
};
