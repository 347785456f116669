// The main window's archive page.
#include "shell/widgets/Tmain.h"

#include <QPushButton>

// The pop-up item does exactly what the button does.
void Tmain::Wylijplikponownie1Click()
{
    wyslij_plik_ponownie_btn->click();
}

// Still empty: the archive page fills these.
void Tmain::PNGSpeedButton2Click() {}

void Tmain::CheckBox3Click() {}

void Tmain::Skopiujhasodoschowka1Click() {}

void Tmain::rDBGrid1DblClick() {}

void Tmain::wyslij_plik_ponownie_btnClick() {}

// Still empty: the archive page fills it.
void Tmain::reopenArchiveQuery() {}
