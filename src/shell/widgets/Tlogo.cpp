/*
 * Builds the start-up splash as a fixed card laid out in absolute pixels. The program picture
 * fills the top, and the product name and a small database picture with "SQL" beside it sit over
 * its lower band in white. showNow centres the card on the primary screen and paints it before the
 * event loop runs. Each show lets FormShow set the title.
 */
#include "shell/widgets/Tlogo.h"

#include "platform/widgets/Pictures.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

Tlogo::Tlogo(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("logo"));
    setWindowTitle(QStringLiteral("Uruchamianie.."));
    // A fixed picture card: it is laid out in pixels and not scaled.
    setFixedSize(408, 211);
    setAutoFillBackground(true);
    // White background for the card; the two labels drawn over the picture set their own white
    // text through style sheets.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, QColor(0x1f, 0x2a, 0x38));
    setPalette(white);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 408, 195);
    Image1->setPixmap(Pictures::programPicture(QSize(408, 195)));

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(8, 158, 33, 33);
    // Scaled so the database picture fills the 33-pixel square whatever size it comes in.
    Image2->setScaledContents(true);
    Image2->setPixmap(Pictures::databasePicture(33));

    Label2 = new QLabel(QStringLiteral("SQL"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont sql = font();
    sql.setBold(true);
    sql.setPixelSize(16);
    Label2->setFont(sql);
    Label2->setStyleSheet(QStringLiteral("color: white;"));
    Label2->setGeometry(46, 164, 60, 22);

    Label1 = new QLabel(QStringLiteral("Velmora"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont name = font();
    name.setBold(true);
    name.setItalic(true);
    name.setPixelSize(19);
    Label1->setFont(name);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setStyleSheet(QStringLiteral("color: white;"));
    Label1->setGeometry(0, 142, 408, 28);

    FormCreate();
}

void Tlogo::FormCreate() {}

void Tlogo::FormShow()
{
    setWindowTitle(QStringLiteral("Uruchamianie..."));
}

void Tlogo::showEvent(QShowEvent* event)
{
    FormShow();
    QWidget::showEvent(event);
}

void Tlogo::showNow()
{
    // Example: an available area of 1920 by 1040 has centre (959, 519) and the card's rect centre
    // is (203, 105), so the card moves to (756, 414); without a primary screen it stays where it
    // is.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    // repaint paints at once rather than waiting for the event loop, which has not started yet.
    repaint();
    // Let the window system map and paint the window; input waits until the event loop runs.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
