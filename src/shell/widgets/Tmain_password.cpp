// The main window's password area and archive name.
// Still empty: the password generator and the archive naming fill these.
#include "shell/widgets/Tmain.h"

void Tmain::pass_generate() {}

void Tmain::generate_file_name() {}

void Tmain::show_password_chkClick() {}

void Tmain::rHTMLLabel1Click() {}

void Tmain::refresh_password_btnClick() {}

void Tmain::refresh_file_name_btnClick() {}

void Tmain::choose_folder_btnClick() {}
