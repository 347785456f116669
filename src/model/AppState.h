#pragma once

#include "model/FileList.h"
#include "model/PackageState.h"
#include "model/Settings.h"

// What the program holds for the whole run: the settings in force, the package being
// prepared and the sending page's file list it is built from. The start-up makes it before
// any window and lends it to the main window, its pages and the services. Each part keeps
// its own writers (see Settings and PackageState; the file list's actions go through the
// package session).
struct AppState
{
    Settings settings;
    PackageState package;
    FileList fileList1;
};
