#pragma once

#include <QString>
#include <QtGlobal>

// The settings in force: the settings record's row as the settings load copied it, with the
// maker's settings and the methods after their fallbacks. Only the settings load writes
// them; everyone else reads. Names and initial values are the program's own g_ variables.
struct Settings
{
    // Method codes.
    qint16 g_mail_method = 2; // 1 Outlook, 2 Simple MAPI, 3 own SMTP, 4 maker's SMTP
    qint16 g_sms_method = 1;  // 1 QR code, 2 own SMS gateway, 3 maker's SMS gateway

    // The settings record.
    QString g_sms_api_domain;
    QString g_sms_api_path;
    QString g_sms_api_from;
    QString g_mail_template;
    QString g_sms_template;
    QString g_pass_outside_template;
    bool g_mail_start_tls = false;
    QString g_mail_smtp_server;
    QString g_mail_smtp_user;
    QString g_mail_smtp_password;
    QString g_mail_smtp_port;
    QString g_mail_from;
    QString g_mail_replyto;
    QString g_mail_from_friendly_name;
    bool g_mail_sign = false;
    bool g_file_save_to_db = true;
    qint32 g_mail_max_attachment_size = 0;

    // The maker's SMTP settings, opened when they are loaded.
    QString g_mail_vendor_smtp_server;
    QString g_mail_vendor_smtp_user;
    QString g_mail_vendor_smtp_password;
    QString g_mail_vendor_smtp_port;
    QString g_mail_vendor_from;
    QString g_mail_vendor_replyto;
    QString g_mail_vendor_from_friendly_name;

    // The maker's SMS gateway settings, kept sealed; the SMS sender opens them.
    QString g_sms_vendor_api_domain;
    QString g_sms_vendor_api_path;
    QString g_sms_vendor_api_from;
};
