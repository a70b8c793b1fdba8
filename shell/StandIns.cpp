// Temporary bodies of main-window operations that other work supplies; each goes when the
// real one arrives.
#include "shell/MainF.h"

void TMainForm::OpenOptionsDialog(int page) {}  // branch options replaces this
