#pragma once

#include <QDialog>

class QLabel;

// The About window: the product's web domain, its picture and where its icons come from.
class TfrmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget* parent = nullptr);

private:
    QLabel* Label1 = nullptr;      // the web domain
    QLabel* Image1 = nullptr;      // the program's picture
    QLabel* rHTMLLabel1 = nullptr; // the icon supplier's link
};
