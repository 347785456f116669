#pragma once

#include <memory>

struct AppState;
class DeliveryServices;
class Dialogs;
class MailClient;
class MemoReport;
class QrWindowPresenter;
class TDataModule1;
class TfrmQRCode;

// The services of a run, put together once at start and handed to the main window. One
// set serves the whole run, so the senders keep their last outcome between sends.
class Services
{
public:
    Services(AppState& state, TDataModule1& dataModule, Dialogs& dialogs, MemoReport& report, TfrmQRCode& qrWindow);
    ~Services();

    DeliveryServices& delivery() const { return *m_delivery; }
    MailClient& mailClient() const { return *m_mailClient; }

private:
    std::unique_ptr<QrWindowPresenter> m_qrPresenter;
    std::unique_ptr<MailClient> m_mailClient;
    std::unique_ptr<DeliveryServices> m_delivery;
};

// The program's entry: splash window, the windows in their order, the event loop.
int runVelmora(int argc, char** argv);
