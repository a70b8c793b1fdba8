#pragma once

#include "base/RegistryStore.h"

// The browser add-on's registration as the settings dialog sees it. The helper program
// beside `tvx` writes the native host's manifests for the user's browsers and keeps a
// non-empty toolbar value while they are in place; the dialog offers the check box only when
// the helper is there and ticks it while the value is set.
inline constexpr const char* kBarRegisterProgram = "tvx-browser-register";
inline constexpr const char* kBarRegisterArgument = "register";
inline constexpr const char* kBarUnregisterArgument = "unregister";

inline constexpr const char* kToolbarKey = "\\SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar";
inline constexpr const char* kToolbarValueName = "{0E1230F8-EA50-42A9-983C-D22ABC2EED3B}";
inline constexpr const char* kToolbarValueText = "TVX Bar";

// The toolbar value holds a non-empty string.
bool BarRegistered(TRegistryStore& store);
// Writes the value (on) or deletes it (off); false when the store refused.
bool SetBarRegistered(TRegistryStore& store, bool on);
