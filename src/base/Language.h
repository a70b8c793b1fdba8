#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Sections of a language file, by index.
enum TLanguageSection {
  lsGeneral = 0,
  lsMainMenu = 1,
  lsMainForm = 2,
  lsGeneralMessages = 3,
  lsUserMessages = 4,
  lsOptionsForm = 5,
  lsDialUpForm = 6,
  lsDownloadMessages = 7,
  lsOtherForms = 8,
  lsDownloadProgressForm = 9,
};

constexpr int kLanguageSectionCount = 10;

// The name of a section as it stands in its tags ("General", "MainMenu", ...); empty for an
// index outside 0 to 9.
std::string_view LanguageSectionName(int sectionIndex);

// The numbered texts of one language file, by section and number.
class TLanguage {
 public:
  // True only when all ten sections were found; sections found replace the previous ones,
  // missing ones keep their texts. A file that does not exist or cannot be read changes
  // nothing.
  bool LoadLanguage(const std::string& path);
  // The same for the contents of a file. Text that is not UTF-8 is read in the code page
  // its CHARSET names.
  bool LoadLanguageBytes(std::string_view bytes);

  std::string GetText(int sectionIndex, std::string_view key) const;
  std::string GetText(int sectionIndex, int number) const;

  // A section's lines, each ended by CR LF; empty for an index outside 0 to 9.
  const std::string& SectionText(int sectionIndex) const;

  int Charset = 0;

 private:
  std::array<std::string, kLanguageSectionCount> sections_;  // lines, each ended by CR LF
};

// Trims the lines and removes "//" comments and empty lines, in place.
void CleanLanguageLines(std::vector<std::string>& lines);

// The language in use; the main window owns it. Before one is installed an empty language
// answers every text with "".
TLanguage& CurrentLanguage();
void SetCurrentLanguage(TLanguage* language);

// A text of the current language, the shorthand the rest of the program uses.
inline std::string Text(int sectionIndex, int number) {
  return CurrentLanguage().GetText(sectionIndex, number);
}
