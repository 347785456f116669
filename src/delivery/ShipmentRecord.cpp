/*
 * Renders a ShipmentRecord as the compact JSON text that the registration seals, dated with the
 * moment the caller passes in.
 */
#include "delivery/ShipmentRecord.h"

#include "platform/JsonWriter.h"
#include "platform/TextTrim.h"

#include <QFileInfo>

QString ShipmentRecord::messageDate(const QDateTime& now)
{
    // Converted to local time first, so a UTC moment is written as the user's clock shows it, e.g.
    // 14:05:09 on a 24-hour clock.
    return now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString ShipmentRecord::toJson(const QDateTime& now) const
{
    // The recipient list as one address per line: the last line break goes, as do outer blanks.
    QString recipients;
    for (const QString& address : fileRecipients)
        recipients += address + QLatin1String("\r\n");
    recipients.chop(1);

    JsonWriter json;
    // With the maker's SMTP the e-mail goes out under the maker's address, so that address is
    // reported as the sender.
    json.updateString(QStringLiteral("message_from"), mailMethod == MailMethod::MakerSmtp ? mailVendorFrom : mailFrom);
    json.updateString(QStringLiteral("message_to"), TextTrim::trimControls(recipients));
    json.updateString(QStringLiteral("message_date"), messageDate(now));
    json.updateString(QStringLiteral("message_subject"), subject);
    json.updateString(QStringLiteral("message_body"), body);
    // The folder part is dropped and only the file's own name is told.
    json.updateString(QStringLiteral("message_file"), QFileInfo(fileName).fileName());
    // The two download links exist only for a cloud upload; without one the record carries just
    // the GUID.
    if (cloud) {
        json.updateString(QStringLiteral("message_file_url"), links.download_url);
        json.updateString(QStringLiteral("message_cloud_file_url"), links.download_cloud_url);
    }
    json.updateString(QStringLiteral("message_guid"), links.guid);
    // The view labels come after the data members and name them for display; the file-link label
    // is added only together with the cloud links.
    json.updateString(QStringLiteral("view.message_from"), QStringLiteral("Nadawca"));
    json.updateString(QStringLiteral("view.message_to"), QStringLiteral("Odbiorca"));
    json.updateString(QStringLiteral("view.message_date"), QStringLiteral("Data wysyłki"));
    json.updateString(QStringLiteral("view.message_subject"), QStringLiteral("Temat"));
    json.updateString(QStringLiteral("view.message_file"), QStringLiteral("Nazwa pliku"));
    if (cloud)
        json.updateString(QStringLiteral("view.message_file_url"), QStringLiteral("Link do pobrania pliku"));
    return json.toCompactJson();
}
