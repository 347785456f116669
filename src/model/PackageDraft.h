#pragma once

#include "model/PasswordOptions.h"

#include <QString>

// What the next package is to be made from, as the sending page's fields hold it. The page
// writes it as the user edits; the package session renews the name and the password from it.
struct PackageDraft
{
    QString location;         // file_location_edt: the archive's path and name
    PasswordOptions password; // the password area's options
    bool hideNames = false;   // encrypt_filenames_in_archive_chk
};
