#pragma once

#include "delivery/widgets/TfrmQRCode.h"
#include "model/AppState.h"
#include "platform/EventLog.h"
#include "shell/widgets/Application.h"
#include "shell/widgets/Tmain.h"
#include "store/TDataModule1.h"

#include <QStringList>

// The main window wired as the program wires it to send: a database module of its own, the QR
// window, and the services, which reach the default peers (see SendSettings.h). Only for tests
// that link the widgets; the test shows the window once it has set what else it needs.
struct SendingWindow
{
    SendingWindow(Dialogs& dialogs, const QStringList& arguments)
        : main(dialogs, state, arguments), services(state, dataModule, dialogs, main.statusReport(), qrWindow)
    {
        main.setWindows({nullptr, nullptr, nullptr, &dataModule, nullptr});
        main.setServices(&services);
    }

    MemoryEventLog log;
    TDataModule1 dataModule{log};
    AppState state;
    Tmain main;
    TfrmQRCode qrWindow;
    Services services;
};
