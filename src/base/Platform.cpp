/*
 * Keeps the installed platform; asking for it before SetPlatform prints a message and aborts.
 */
#include "base/Platform.h"

#include <cstdio>
#include <cstdlib>

namespace {
TPlatform* current = nullptr;
}

TPlatform& Platform() {
  if (current == nullptr) {
    std::fputs("Tarvex: no platform installed\n", stderr);
    std::abort();
  }
  return *current;
}

void SetPlatform(TPlatform* platform) {
  current = platform;
}
