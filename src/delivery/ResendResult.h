#pragma once

#include "model/FileList.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What a resend hands to the main window: an archived package written back to the
// temporary folder, with everything the sending page needs to send it again.
struct ResendResult
{
    QString fileName;        // the package's path in the temporary folder: g_file_name, file_location_edt
    qint32 fileId = 0;       // the FILES row it came from: g_file_id
    QString password;        // g_current_password
    QStringList fileContent; // g_file_content, as the build made it
    FileList files;          // the file list with its pictures, as the package was built from it
    QString mailAddress;     // the e-mail's recipients as recorded: file_to_edt
    QString phoneNumbers;    // the password recipients joined by ",": pass_to_edt
};

Q_DECLARE_METATYPE(ResendResult)
