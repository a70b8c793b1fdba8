/*
 * Keeps the installed main window in one pointer. MainWindow() writes to stderr and aborts while
 * none is set, including after SetMainWindow(nullptr).
 */
#include "downloads/MainWindow.h"

#include <cstdio>
#include <cstdlib>

namespace {
TMainWindow* current = nullptr;
}

TMainWindow& MainWindow() {
  if (current == nullptr) {
    std::fputs("Tarvex: no main window installed\n", stderr);
    std::abort();
  }
  return *current;
}

bool MainWindowInstalled() {
  return current != nullptr;
}

void SetMainWindow(TMainWindow* window) {
  current = window;
}
