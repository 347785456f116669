#pragma once

#include "model/MailMethod.h"

#include <QString>
#include <QtGlobal>

// The e-mail part of the settings in force: the method, the user's and the maker's SMTP
// server and sender (the maker's values already opened from their envelopes), and the
// texts and limit of the shipment's e-mail.
struct MailSettings
{
    MailMethod g_mail_method = MailMethod::SimpleMapi;

    // The user's server and sender.
    QString g_mail_smtp_server;
    QString g_mail_smtp_user;
    QString g_mail_smtp_password;
    QString g_mail_smtp_port; // a whole number as text
    bool g_mail_start_tls = false;
    QString g_mail_from;
    QString g_mail_from_friendly_name;
    QString g_mail_replyto; // with either server

    // The maker's server and sender; STARTTLS is always on with them.
    QString g_mail_vendor_smtp_server;
    QString g_mail_vendor_smtp_user;
    QString g_mail_vendor_smtp_password;
    QString g_mail_vendor_smtp_port;
    QString g_mail_vendor_from;
    QString g_mail_vendor_replyto;
    QString g_mail_vendor_from_friendly_name;

    bool g_mail_sign = false;
    QString g_mail_template;
    QString g_pass_outside_template;       // the body's password line when no password recipient is given
    qint32 g_mail_max_attachment_size = 0; // bytes
};
