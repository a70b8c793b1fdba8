#pragma once

#include <QString>

#include <string>

#include "base/Language.h"

// A numbered text of the current language for a window, or the window's built-in caption
// while the language has none (no language file loaded, or the number missing from it).
inline QString UiText(int sectionIndex, int number, const char* builtIn = "") {
  const std::string text = CurrentLanguage().GetText(sectionIndex, number);
  return text.empty() ? QString::fromUtf8(builtIn) : QString::fromStdString(text);
}

// The program keeps its texts as UTF-8 in std::string; Qt wants them as QString.
inline QString Q(const std::string& text) {
  return QString::fromStdString(text);
}
