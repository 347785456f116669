#pragma once

#include "model/MailSettings.h"
#include "model/SmsSettings.h"

// The settings in force: the settings record's row as the settings load copied it, with the
// maker's settings and the methods after their fallbacks. Only the settings load writes
// them; everyone else reads. Names and initial values are the program's own g_ variables.
struct Settings
{
    MailSettings mail;
    SmsSettings sms;
    bool g_file_save_to_db = true;
};
