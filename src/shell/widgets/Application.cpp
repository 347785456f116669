#include "shell/widgets/Application.h"

#include "platform/Paths.h"

#include <QApplication>
#include <QLabel>

int runVelmora(int argc, char** argv)
{
    QApplication app(argc, argv);
    Paths::initApplicationIdentity();
    // Placeholder until the main window lands.
    QLabel label(QStringLiteral("Velmora"));
    label.show();
    return app.exec();
}
