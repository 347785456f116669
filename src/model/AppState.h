#pragma once

#include "model/PackageState.h"
#include "model/Settings.h"

// What the main window holds for the whole run: the settings in force and the package
// being prepared. Each part keeps its own writers (see Settings and PackageState).
struct AppState
{
    Settings settings;
    PackageState package;
};
