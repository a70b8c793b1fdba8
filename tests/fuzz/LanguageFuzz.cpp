#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/CodePage.h"
#include "base/Language.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// A complete language loaded first, so that missing sections have something to keep.
constexpr std::string_view kPrevious =
    "<General>\r\nCHARSET=204\r\n</General>\r\n"
    "<MainMenu>\r\n11010=URL\r\n</MainMenu>\r\n<MainForm>\r\n12011=Name\r\n</MainForm>\r\n"
    "<GeneralMessages>\r\n13011=OK\r\n</GeneralMessages>\r\n"
    "<UserMessages>\r\n14051=Error\r\n</UserMessages>\r\n"
    "<OptionsForm>\r\n15000=Settings\r\n</OptionsForm>\r\n"
    "<DialUpForm>\r\n16000=Dialing %1\r\n</DialUpForm>\r\n"
    "<DownloadMessages>\r\n20010=Error\r\n</DownloadMessages>\r\n"
    "<OtherForms>\r\n30000=Done\r\n</OtherForms>\r\n"
    "<DownloadProgressForm>\r\n17010=Indicator:\r\n</DownloadProgressForm>\r\n";

// Sections are whole lines, each ended by CR LF, in UTF-8.
void RequireWellFormedSection(const std::string& text) {
  Require(IsValidUtf8(text));
  Require(text.empty() || text.ends_with("\r\n"));
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') Require(i + 1 < text.size() && text[i + 1] == '\n');
    if (text[i] == '\n') Require(i > 0 && text[i - 1] == '\r');
  }
}

void RequireWellFormedText(const std::string& text) {
  Require(IsValidUtf8(text));
  Require(text.find_first_of("\r\n") == std::string::npos);
}

std::vector<std::string> SplitAtLineFeeds(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    lines.emplace_back(bytes.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  TLanguage language;
  Require(language.LoadLanguageBytes(kPrevious));
  language.LoadLanguageBytes(bytes);
  for (int i = 0; i < kLanguageSectionCount; ++i)
    RequireWellFormedSection(language.SectionText(i));
  if (language.SectionText(lsGeneral).find("CHARSET=") == std::string::npos)
    Require(language.Charset == 1);

  // Keys the program uses, and keys taken from the input itself.
  const std::vector<std::string> keys = {"CHARSET", "11010", "13011",
                                         "",        "=",     std::string(bytes.substr(0, 6))};
  for (int i = -1; i <= kLanguageSectionCount; ++i)
    for (const std::string& key : keys)
      RequireWellFormedText(language.GetText(i, key));
  RequireWellFormedText(language.GetText(lsMainMenu, 11010));

  std::vector<std::string> lines = SplitAtLineFeeds(bytes);
  CleanLanguageLines(lines);
  for (const std::string& line : lines) {
    Require(!line.empty() && static_cast<unsigned char>(line.front()) > ' ');
    Require(line.find("//") == std::string::npos);
  }
  return 0;
}
