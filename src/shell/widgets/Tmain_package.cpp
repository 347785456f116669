// The main window's package preview.
// Still empty: the package build fills it.
#include "shell/widgets/Tmain.h"

void Tmain::preview_btnClick() {}
