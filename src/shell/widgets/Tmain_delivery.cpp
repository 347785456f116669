// The main window's recipient buttons.
#include "shell/widgets/Tmain.h"

#include "platform/Dialogs.h"

// Still empty: the address book fills these.
void Tmain::address_book_btnClick() {}

void Tmain::address_book_file_btnClick() {}

void Tmain::address_book_pass__btnClick() {}

void Tmain::PNGSpeedButton3Click() {}
