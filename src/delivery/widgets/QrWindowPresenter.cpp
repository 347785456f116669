/*
 * Fills the QR window with the numbers and the message, runs it modally through Dialogs, then
 * returns the message text as the window holds it afterwards.
 */
#include "delivery/widgets/QrWindowPresenter.h"

#include "delivery/widgets/TfrmQRCode.h"
#include "platform/Dialogs.h"

QrWindowPresenter::QrWindowPresenter(TfrmQRCode& window, Dialogs& dialogs) : m_window(window), m_dialogs(dialogs) {}

QString QrWindowPresenter::showQrCodes(const QStringList& numbers, const QString& message)
{
    m_window.setNumbers(numbers);
    m_window.setMessageText(message);
    m_dialogs.execModal(&m_window);
    return m_window.messageText();
}
