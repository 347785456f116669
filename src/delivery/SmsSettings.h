#pragma once

#include <QString>
#include <QtGlobal>

// The settings that the password delivery reads, copied from the settings record by the
// caller at each send.
struct SmsSettings
{
    qint16 g_sms_method = 1; // 1 QR code, 2 own SMS gateway, 3 maker's SMS gateway
    QString g_sms_template;  // the password message with "{hasło}" and "{plik}"

    // The user's gateway: host, path-and-query template, sender number.
    QString g_sms_api_domain;
    QString g_sms_api_path;
    QString g_sms_api_from;

    // The maker's gateway, the same three values each sealed in a text envelope under the
    // default envelope key; they are opened at each request and never kept open.
    QString g_sms_vendor_api_domain;
    QString g_sms_vendor_api_path;
    QString g_sms_vendor_api_from;
};
