#pragma once

#include <QString>
#include <QStringList>

// The QR window as the password delivery sees it. The window shows the QR code of an SMS
// for the chosen number, redrawn whenever the user picks another number or edits the text.
class QrPresenter
{
public:
    virtual ~QrPresenter() = default;

    // Shows the window modally with the numbers in its list (the first one chosen) and the
    // message text, and returns the text as it stood when the user closed the window.
    virtual QString showQrCodes(const QStringList& numbers, const QString& message) = 0;
};
