#include "base/History.h"

#include <cerrno>
#include <cstdint>
#include <exception>

#include "base/AtomicFile.h"
#include "base/WholeFile.h"

namespace {

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Lower case for comparisons: ASCII, the Latin-1 letters and the basic Cyrillic letters, the
// alphabets the program's users type folder names and addresses in.
std::string FoldCase(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') {
      folded += static_cast<char>(c + 0x20);
      continue;
    }
    if (i + 1 < text.size() && (c == 0xC3 || c == 0xD0)) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      int lead = -1;
      int trail = -1;
      if (c == 0xC3 && d >= 0x80 && d <= 0x9E && d != 0x97) {  // U+00C0..U+00DE, not U+00D7
        lead = 0xC3;
        trail = d + 0x20;
      } else if (c == 0xD0 && d >= 0x90 && d <= 0x9F) {  // U+0410..U+041F
        lead = 0xD0;
        trail = d + 0x20;
      } else if (c == 0xD0 && d >= 0xA0 && d <= 0xAF) {  // U+0420..U+042F
        lead = 0xD1;
        trail = d - 0x20;
      } else if (c == 0xD0 && d >= 0x80 && d <= 0x8F) {  // U+0400..U+040F
        lead = 0xD1;
        trail = d + 0x10;
      }
      if (lead >= 0) {
        folded += static_cast<char>(lead);
        folded += static_cast<char>(trail);
        ++i;
        continue;
      }
    }
    folded += static_cast<char>(c);
  }
  return folded;
}

void PutOnTop(std::vector<std::string>& lines, std::string_view entry, int limit) {
  // One entry per line: a line break inside the entry would split it in two.
  std::string cleanEntry(entry);
  std::erase_if(cleanEntry, [](char c) { return c == '\r' || c == '\n'; });
  const std::string key = FoldCase(cleanEntry);
  std::erase_if(lines, [&](const std::string& line) { return FoldCase(line) == key; });
  lines.insert(lines.begin(), cleanEntry);
  if (static_cast<std::int64_t>(lines.size()) > limit) lines.pop_back();
}

}  // namespace

std::string HistoryFileName(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  path += ".hnt";
  return path;
}

bool SaveHistory(std::string_view folder, std::string_view name, std::string_view entry, int limit,
                 int* error) {
  return SaveHistory(folder, name, std::vector<std::string>{std::string(entry)}, limit, error);
}

bool SaveHistory(std::string_view folder, std::string_view name,
                 const std::vector<std::string>& entries, int limit, int* error) {
  int failure = 0;
  // Without a folder there is no place for histories (the start-up found none).
  if (folder.empty()) return true;
  try {
    const std::string path = HistoryFileName(folder, name);
    std::string data;
    const TReadStatus status = ReadWholeFile(path, data);
    // Overwriting a history that could not be read would lose it.
    if (status == TReadStatus::Failed) {
      failure = EIO;
    } else {
      std::vector<std::string> lines = SplitLines(data);
      for (const std::string& entry : entries)
        PutOnTop(lines, entry, limit);

      std::string text;
      for (const std::string& line : lines)
        text += line + '\n';
      // The newest entry given again (the same folder for every download) changes nothing:
      // no write, which would sync the file and its folder.
      if (text != data && !WriteFileAtomically(path, text, TFileMode::KeepReplaced, &failure) &&
          failure == 0)
        failure = EIO;
    }
  } catch (const std::exception&) {
    failure = ENOMEM;
  }
  if (error != nullptr) *error = failure;
  return failure == 0;
}

void LoadHistory(std::string_view folder, std::string_view name, std::vector<std::string>& lines) {
  if (folder.empty()) return;
  try {
    std::string data;
    switch (ReadWholeFile(HistoryFileName(folder, name), data)) {
      case TReadStatus::Missing:
        return;
      case TReadStatus::Failed:
        lines.clear();
        return;
      case TReadStatus::Read:
        lines = SplitLines(data);
        return;
    }
  } catch (const std::exception&) {
    lines.clear();
  }
}
