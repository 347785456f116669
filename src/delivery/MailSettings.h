#pragma once

#include <QString>
#include <QtGlobal>

// The settings that one SMTP message is sent with, as the settings record holds them
// (the maker's values already opened from their envelopes). The send fills it at every send.
struct MailSettings
{
    qint16 g_mail_method = 0; // 4: the maker's server and sender; otherwise the user's

    // The user's server and sender.
    QString g_mail_smtp_server;
    QString g_mail_smtp_user;
    QString g_mail_smtp_password;
    QString g_mail_smtp_port; // a whole number as text
    bool g_mail_start_tls = false;
    QString g_mail_from;
    QString g_mail_from_friendly_name;

    // The maker's server and sender; STARTTLS is always on with them.
    QString g_mail_vendor_smtp_server;
    QString g_mail_vendor_smtp_user;
    QString g_mail_vendor_smtp_password;
    QString g_mail_vendor_smtp_port;
    QString g_mail_vendor_from;
    QString g_mail_vendor_from_friendly_name;

    // With either server.
    QString g_mail_replyto;
    bool g_mail_sign = false;
    QString g_mail_template;
};
