#pragma once

#include <QDialog>
#include <QImage>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QWidget;
class SearchMemo;

// The QR window: the QR code of an SMS with the password for the phone number chosen in
// its list, and the message text, which the user may edit. The code is redrawn when
// another number is chosen or the text changes, and the window follows the code's size.
// One instance lives for the whole run, so its list and text keep their last values.
class TfrmQRCode : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmQRCode(QWidget* parent = nullptr);

    // Fills the list with the numbers and chooses the first one.
    void setNumbers(const QStringList& numbers);
    // The memo's text; setting it redraws the code.
    void setMessageText(const QString& text);
    QString messageText() const;

    // Draws the code for the number and the text into the window and sizes the window:
    // the code's width plus 20 pixels wide, and the code's height plus the number panel,
    // the hint panel and 40 pixels high, outer sizes.
    void wygeneruj_kod_qr(const QString& numer, const QString& tresc);

    // The code as drawn last; null when it could not be drawn.
    QImage codeImage() const { return m_code; }

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void FormShow();
    void FormClick();
    void rComboBoxEx1Change();
    void rMemoEx1Change();

    QWidget* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* rComboBoxEx1 = nullptr;
    QWidget* Panel4 = nullptr;
    SearchMemo* rMemoEx1 = nullptr;
    QWidget* Panel5 = nullptr;
    QGroupBox* rGroupBox1 = nullptr;
    QLabel* rHTMLLabel1 = nullptr;
    QImage m_code;
};
