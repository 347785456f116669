#include "shell/widgets/Application.h"

#include "delivery/DeliveryServices.h"
#include "delivery/widgets/QrWindowPresenter.h"
#include "delivery/widgets/TfrmOdbiorca.h"
#include "delivery/widgets/TfrmQRCode.h"
#include "model/AppState.h"
#include "platform/FileNames.h"
#include "platform/MailClient.h"
#include "platform/Paths.h"
#include "platform/PendingEventLog.h"
#include "platform/widgets/QtDialogs.h"
#include "shell/CrashReporter.h"
#include "shell/widgets/MemoReport.h"
#include "shell/widgets/SignalShutdown.h"
#include "shell/widgets/Taktualizacja_http.h"
#include "shell/widgets/TfrmAbout.h"
#include "shell/widgets/Tlogo.h"
#include "shell/widgets/Tmain.h"
#include "shell/widgets/VelmoraApplication.h"
#include "store/TDataModule1.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

Services::Services(AppState& state, TDataModule1& dataModule, Dialogs& dialogs, MemoReport& report,
                   TfrmQRCode& qrWindow)
    : m_qrPresenter(std::make_unique<QrWindowPresenter>(qrWindow, dialogs)),
      m_mailClient(std::make_unique<XdgMailClient>()),
      m_delivery(std::make_unique<DeliveryServices>(state.settings, state.package, dataModule, dialogs,
                                                    DeliveryServices::Reports{report, *m_qrPresenter}))
{
}

Services::~Services() = default;

int runVelmora(int argc, char** argv)
{
    // Qt aborts the process when it finds no display; say what to do instead.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("Velmora potrzebuje ekranu, a żaden nie jest ustawiony (DISPLAY / WAYLAND_DISPLAY).\n"
                   "Na komputerze bez ekranu uruchom program na wirtualnym serwerze X: xvfb-run -a velmora\n",
                   stderr);
        return 1;
    }

    VelmoraApplication app(argc, argv);
    Paths::initApplicationIdentity();

    // Qt's own dialogs and menus in the program's language.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Polish, QLocale::Poland), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator);

    QtDialogs dialogs;
    CrashReporter reporter(dialogs);
    app.setCrashReporter(&reporter);
    AppState state;
    PendingEventLog log;
    // From here on SIGTERM and SIGINT end the program, also in the start-up's message boxes.
    // The database layer puts the handlers back after its engine has set its own.
    SignalShutdown shutdown;

    auto* logo = new Tlogo;
    logo->showNow();

    // The other windows belong to the main window and go with it.
    // Arguments by their own bytes: a file name that is not valid UTF-8 still opens.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << FileNames::fromLocal(QByteArray(argv[i]));
    auto* main = new Tmain(dialogs, state, arguments);
    auto* frmAbout = new TfrmAbout(main);
    auto* frmOdbiorca = new TfrmOdbiorca(main);
    auto* DataModule1 = new TDataModule1(log, main);
    auto* frmQRCode = new TfrmQRCode(main);
    auto* aktualizacja_http = new Taktualizacja_http(main);
    log.setTarget(aktualizacja_http);
    main->setWindows({logo, frmAbout, frmOdbiorca, DataModule1, aktualizacja_http});
    auto services = std::make_unique<Services>(state, *DataModule1, dialogs, main->statusReport(), *frmQRCode);
    main->setServices(services.get());

    // Queued, so that a request made during start-up ends the program once the loop runs.
    QObject::connect(
        main, &Tmain::terminateRequested, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);

    main->show();
    // The start-up has run by now; a signal during it has already ended its message boxes.
    const int result = shutdown.requested() ? 0 : app.exec();
    // The connections close before anything else goes, so the file is left closed even
    // when the windows take their time.
    DataModule1->disconnectAll();
    main->setServices(nullptr);
    services.reset();
    delete main;
    return result;
}
