// The main window's send button and recipient buttons.
#include "shell/widgets/Tmain.h"

#include "platform/Dialogs.h"

void Tmain::send_btnClick()
{
    // Without the database no shipment could be recorded.
    if (!m_databaseAvailable) {
        m_dialogs.message(QStringLiteral("Nie można wysłać pliku: baza danych programu jest niedostępna. "
                                         "Szczegóły błędu podano przy uruchamianiu programu."));
        return;
    }
    // Still empty: the send operation follows here.
}

// Still empty: the address book fills these.
void Tmain::address_book_btnClick() {}

void Tmain::address_book_file_btnClick() {}

void Tmain::address_book_pass__btnClick() {}

void Tmain::PNGSpeedButton3Click() {}
