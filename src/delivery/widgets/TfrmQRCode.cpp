/*
 * Builds the QR window's widgets in code and keeps the shown code in step with the number list and
 * the message memo. Showing the window, choosing another number and editing the text all end in
 * wygeneruj_kod_qr. It asks SmsQrCode for an image, puts either that image or the error text into
 * Image1, and sizes the window from Image1. m_code holds the last image and is null after a
 * failure. FormShow redraws before it centres, so the centring uses the final size.
 */
#include "delivery/widgets/TfrmQRCode.h"

#include "delivery/SmsQrCode.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/SearchMemo.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

using Controls::named;

namespace {

// wygeneruj_kod_qr adds both fixed heights to the code's height when sizing the window, so
// changing them changes the window's height too.
constexpr int panel2Height = 63;
constexpr int panel5Height = 74; // rGroupBox1 fills it
constexpr int panel3Width = 160;
constexpr int comboWidth = 145;

// The size is set in pixels, not points.
QFont segoe(int pixels)
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(pixels);
    return font;
}

} // namespace

TfrmQRCode::TfrmQRCode(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmQRCode"));
    setWindowTitle(QStringLiteral("Kod QR do wysłania wiadomości SMS"));
    setFont(segoe(12));

    Panel1 = named(new QWidget(this), "Panel1");
    Image1 = named(new QLabel(Panel1), "Image1");
    // Image1 is in no layout; it sits at the panel's top left and wygeneruj_kod_qr sets its size
    // by hand.
    Image1->move(0, 0);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setAccessibleName(QStringLiteral("Kod QR"));

    Panel2 = named(new QWidget(this), "Panel2");
    Panel2->setFixedHeight(panel2Height);
    Panel3 = named(new QWidget(Panel2), "Panel3");
    Panel3->setFixedWidth(panel3Width);
    rComboBoxEx1 = named(new QComboBox(Panel3), "rComboBoxEx1");
    rComboBoxEx1->setEditable(false);
    rComboBoxEx1->setFixedWidth(comboWidth);
    Label1 = named(Controls::captionFor(rComboBoxEx1, QStringLiteral("Numer telefonu"), Panel3), "Label1");
    // The list that drops down is a control of its own for a screen reader.
    rComboBoxEx1->view()->setAccessibleName(Label1->text());
    auto* panel3Layout = new QVBoxLayout(Panel3);
    panel3Layout->setContentsMargins(4, 4, 4, 4);
    panel3Layout->addWidget(Label1);
    panel3Layout->addWidget(rComboBoxEx1);
    panel3Layout->addStretch();

    Panel4 = named(new QWidget(Panel2), "Panel4");
    rMemoEx1 = named(new SearchMemo(Panel4), "rMemoEx1");
    rMemoEx1->setAccessibleName(QStringLiteral("Treść wiadomości"));
    auto* panel4Layout = new QVBoxLayout(Panel4);
    panel4Layout->setContentsMargins(0, 0, 0, 0);
    panel4Layout->addWidget(rMemoEx1);

    auto* panel2Layout = new QHBoxLayout(Panel2);
    panel2Layout->setContentsMargins(0, 0, 0, 0);
    panel2Layout->setSpacing(0);
    panel2Layout->addWidget(Panel3);
    panel2Layout->addWidget(Panel4, 1);

    Panel5 = named(new QWidget(this), "Panel5");
    Panel5->setFixedHeight(panel5Height);
    rGroupBox1 = named(new QGroupBox(Panel5), "rGroupBox1");
    rHTMLLabel1 = named(new QLabel(rGroupBox1), "rHTMLLabel1");
    rHTMLLabel1->setTextFormat(Qt::RichText);
    rHTMLLabel1->setText(QStringLiteral("<b>Zeskanuj kod QR telefonem<b><br><i>lub ustaw wysyłanie poprzez bramkę "
                                        "sms<br>w konfiguracji programu</i>"));
    rHTMLLabel1->setAccessibleName(
        QStringLiteral("Zeskanuj kod QR telefonem lub ustaw wysyłanie poprzez bramkę sms w konfiguracji programu"));
    rHTMLLabel1->setAlignment(Qt::AlignCenter);
    rHTMLLabel1->setFont(segoe(16));
    auto* groupLayout = new QVBoxLayout(rGroupBox1);
    groupLayout->setContentsMargins(2, 2, 2, 2);
    groupLayout->addWidget(rHTMLLabel1);
    auto* panel5Layout = new QVBoxLayout(Panel5);
    panel5Layout->setContentsMargins(0, 0, 0, 0);
    panel5Layout->addWidget(rGroupBox1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1, 1);
    layout->addWidget(Panel2);
    layout->addWidget(Panel5);

    // The width 403 reappears in wygeneruj_kod_qr: an error text is wrapped to 403 - 20 so that
    // the window keeps this width.
    resize(403, 498);

    // These are connected after the widgets are built, so construction draws no code; the first
    // drawing comes from setNumbers, setMessageText or the show.
    connect(rComboBoxEx1, &QComboBox::currentIndexChanged, this, &TfrmQRCode::rComboBoxEx1Change);
    connect(rMemoEx1, &QPlainTextEdit::textChanged, this, &TfrmQRCode::rMemoEx1Change);
}

void TfrmQRCode::setNumbers(const QStringList& numbers)
{
    rComboBoxEx1->clear();
    rComboBoxEx1->addItems(numbers);
    // With no numbers the index is -1, currentText() is empty, and the next redraw asks for a code
    // with an empty number.
    rComboBoxEx1->setCurrentIndex(numbers.isEmpty() ? -1 : 0);
}

void TfrmQRCode::setMessageText(const QString& text)
{
    // setPlainText emits textChanged, which redraws the code through rMemoEx1Change.
    rMemoEx1->setPlainText(text);
}

QString TfrmQRCode::messageText() const
{
    return rMemoEx1->toPlainText();
}

void TfrmQRCode::wygeneruj_kod_qr(const QString& numer, const QString& tresc)
{
    SmsQrCode code;
    if (code.wygeneruj_kod_qr(numer, tresc)) {
        m_code = code.image();
        // The label may still hold an earlier error text, so wrapping and text are reset before
        // the picture goes in.
        Image1->setWordWrap(false);
        Image1->setText(QString());
        Image1->setPixmap(QPixmap::fromImage(m_code));
        Image1->resize(m_code.size());
    } else {
        // The user still sees why there is no code, and may shorten the text.
        m_code = QImage();
        Image1->setPixmap(QPixmap());
        Image1->setWordWrap(true);
        Image1->setText(code.errorText());
        // With wrapping on, heightForWidth gives the height the message needs at 383 pixels; 383 +
        // 20 brings the outer width back to 403.
        const int width = 403 - 20;
        Image1->resize(width, Image1->heightForWidth(width));
    }

    // The sizes are the window's outer ones, frame included.
    const QSize outer(Image1->width() + 20, Image1->height() + panel2Height + panel5Height + 40);
    // A hidden window has no frame yet, so its frame is taken as zero. Example: a 200×200 code
    // gives an outer size of 220 × (200 + 63 + 74 + 40) = 220 × 377, less the frame.
    const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
    resize(outer - frame);
}

void TfrmQRCode::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmQRCode::mousePressEvent(QMouseEvent* event)
{
    QDialog::mousePressEvent(event);
    FormClick();
}

void TfrmQRCode::FormShow()
{
    // The code is redrawn first so that the centring below uses the size this code gives.
    wygeneruj_kod_qr(rComboBoxEx1->currentText(), rMemoEx1->toPlainText());
    // Without a screen the window keeps its position.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    // The focus goes to the memo, so typing at once edits the message.
    rMemoEx1->setFocus();
}

void TfrmQRCode::FormClick()
{
    rComboBoxEx1->setEditable(false);
}

// Both handlers redraw from both widgets' current values rather than from the signal's argument.
void TfrmQRCode::rComboBoxEx1Change()
{
    wygeneruj_kod_qr(rComboBoxEx1->currentText(), rMemoEx1->toPlainText());
}

void TfrmQRCode::rMemoEx1Change()
{
    wygeneruj_kod_qr(rComboBoxEx1->currentText(), rMemoEx1->toPlainText());
}
