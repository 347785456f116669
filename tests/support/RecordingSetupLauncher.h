#pragma once

#include "shell/SetupLauncher.h"

#include <QStringList>

// Records what would have been started or opened instead of doing it.
class RecordingSetupLauncher : public SetupLauncher
{
public:
    bool startDetached(const QString& program) override
    {
        started.append(program);
        return succeeds;
    }
    bool openWithAssociatedProgram(const QString& path) override
    {
        opened.append(path);
        return succeeds;
    }

    bool succeeds = true;
    QStringList started;
    QStringList opened;
};
