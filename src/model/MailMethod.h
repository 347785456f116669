#pragma once

#include <QtGlobal>

// How e-mail goes out; the values are the codes that CONFIG.MAIL_METHOD and EMAILS.MAIL_METHOD store.
enum class MailMethod : qint16 {
    Outlook = 1,
    SimpleMapi = 2,
    OwnSmtp = 3,   // the user's server from the settings record
    MakerSmtp = 4, // the maker's server and sender from the update information file
};

// Both SMTP methods send through MailSender; the other two hand the message to a mail program.
inline bool sendsBySmtp(MailMethod method)
{
    return method == MailMethod::OwnSmtp || method == MailMethod::MakerSmtp;
}
