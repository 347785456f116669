#pragma once

#include "delivery/ShipmentLinks.h"
#include "model/MailMethod.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// What the maker's service is told about one shipment. The JSON text keeps its members,
// and the display labels under "view", in a fixed order that the service relies on.
struct ShipmentRecord
{
    // g_mail_method: the maker's SMTP sends in the maker's name
    MailMethod mailMethod = MailMethod::OwnSmtp;
    QString mailFrom;           // g_mail_from, the user's sender address
    QString mailVendorFrom;     // g_mail_vendor_from, the maker's sender address
    QStringList fileRecipients; // the file recipients, as split from file_to_edt
    QString subject;            // the e-mail subject as filled
    QString body;               // the e-mail body as filled, link lines included
    QString fileName;           // g_file_name; only its name without the folder is told
    bool cloud = false;         // save_file_to_cloud_chk
    ShipmentLinks links;

    // The record as compact JSON, "message_date" being `now` in local time.
    QString toJson(const QDateTime& now) const;

    // "yyyy-MM-dd HH:mm:ss" with a 24-hour clock.
    static QString messageDate(const QDateTime& now);
};
