#pragma once

#include "model/SmsMethod.h"

#include <QString>

// The password-message part of the settings in force.
struct SmsSettings
{
    SmsMethod g_sms_method = SmsMethod::QrCode;
    QString g_sms_template; // the password message with "{hasło}" and "{plik}"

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
