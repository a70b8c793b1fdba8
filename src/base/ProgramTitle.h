#pragma once

// The program's title, as the user sees it: the main window's caption and the captions of
// the message boxes and dialogs, and the name the program's instances find each other by.
// Names that are stored (the settings' key, the user agent) are written where they are
// stored and never change.
inline constexpr const char* kProgramTitle = "Tarvex";
