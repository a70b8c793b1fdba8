#include "shell/MainF.h"

// Temporary bodies of main-window operations that other work provides.

void TMainForm::ArmScheduler() {}  // replaced by branch sched

void TMainForm::InitDialUp() {}  // replaced by branch dialup
