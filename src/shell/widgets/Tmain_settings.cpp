// The main window's settings: loading them, the settings page and its tool bar.
// Still empty: the settings record, the settings page and the import and export fill these.
#include "shell/widgets/Tmain.h"

void Tmain::load_config() {}

void Tmain::rPageControlEx1Change(QObject*) {}

void Tmain::save_config_btnClick() {}

void Tmain::ToolButton4Click() {}

void Tmain::ToolButton5Click() {}
