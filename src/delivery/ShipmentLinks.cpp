/*
 * Builds the three links by plain joining: neither the hosts nor the GUID are checked or escaped,
 * so an empty GUID gives links that end in a slash.
 */
#include "delivery/ShipmentLinks.h"

ShipmentLinks ShipmentLinks::make(const QString& guid, const QString& makerHost, const QString& bucketHost)
{
    ShipmentLinks links;
    links.guid = guid;
    links.download_url = QStringLiteral("https://") + makerHost + QStringLiteral("/download/") + guid;
    links.check_url = QStringLiteral("https://") + makerHost + QStringLiteral("/check/") + guid;
    links.download_cloud_url = QStringLiteral("https://") + bucketHost + QLatin1Char('/') + guid;
    return links;
}
