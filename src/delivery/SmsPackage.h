#pragma once

#include <QString>
#include <QtGlobal>

// What the password delivery takes from the package being sent.
struct SmsPackage
{
    QString g_current_password;
    QString g_file_name; // full path of the package file
    qint32 g_file_id = 0;
};
