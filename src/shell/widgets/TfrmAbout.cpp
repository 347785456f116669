/*
 * Builds the fixed-size About dialog, stacking the product's web domain in large centred text, the
 * program picture and a rich-text line that links to the icon site and opens it in the desktop's
 * browser.
 */
#include "shell/widgets/TfrmAbout.h"

#include "BuildConfig.h"
#include "platform/widgets/Pictures.h"

#include <QLabel>
#include <QVBoxLayout>

// The fixed-size hint together with setFixedSize below leaves the dialog not resizable.
TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("O programie"));

    Label1 = new QLabel(QStringLiteral(VELMORA_WEB_DOMAIN), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont large = font();
    large.setPixelSize(24);
    Label1->setFont(large);
    Label1->setAlignment(Qt::AlignCenter);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(Pictures::programPicture(QSize(113, 105)));
    Image1->setAlignment(Qt::AlignCenter);

    const QString site = QStringLiteral(VELMORA_ICONS_SITE);
    // The label renders markup, so the site is escaped before it fills both the link target and
    // its visible text.
    rHTMLLabel1 = new QLabel(
        QStringLiteral("W programie wykorzystano ikony ze strony <a href=\"%1\">%1</a>").arg(site.toHtmlEscaped()),
        this);
    rHTMLLabel1->setObjectName(QStringLiteral("rHTMLLabel1"));
    rHTMLLabel1->setTextFormat(Qt::RichText);
    rHTMLLabel1->setOpenExternalLinks(true);
    rHTMLLabel1->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(Label1);
    layout->addSpacing(12);
    layout->addWidget(Image1);
    layout->addStretch(1);
    layout->addWidget(rHTMLLabel1);

    // The size is fixed after the layout so the layout cannot grow the dialog past it.
    setFixedSize(645, 309);
}
