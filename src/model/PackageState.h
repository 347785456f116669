#pragma once

#include "model/PackageDraft.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The package being prepared: whether a built archive matches the sending page, where it
// is, its password, its FILES row and what it holds. The package session and the package
// build are its writers; the draft it is made from is the sending page's.
struct PackageState
{
    bool g_file_is_ready = false;
    QString g_file_name;
    QString g_current_password;
    qint32 g_file_id = 0;
    QStringList g_file_content;
    PackageDraft draft;
};
