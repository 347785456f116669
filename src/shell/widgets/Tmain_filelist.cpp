// The main window's file list: adding, dropping, removing and opening rows.
// Still empty: the file list fills these.
#include "shell/widgets/Tmain.h"

void Tmain::LV_InsertFiles(const QString&, QTreeWidget*, FileList&, bool) {}

void Tmain::preparelistview(QTreeWidget*, FileList&) {}

void Tmain::WMDropFiles(const QStringList&) {}

void Tmain::Button1Click() {}

void Tmain::Button2Click() {}

void Tmain::Jakopliki1Click() {}

void Tmain::PNGSpeedButton1Click() {}

void Tmain::Usu1Click() {}

void Tmain::ListView1DblClick() {}

void Tmain::encrypt_filenames_in_archive_chkClick() {}

void Tmain::file_location_edtChange() {}
