/*
 * Reads the version file from the product's site. SplitLines breaks it into lines, ParseVersion
 * reads the first one, and ParseVersionFile gathers the installer address and the description into
 * a TVersionFileResult. JudgeVersionFile then turns that result and the running program's version
 * into what the check does. UpdateCheckDue does not use the file and says whether the automatic
 * check runs.
 */
#include "app/VersionFile.h"

#include <charconv>
#include <vector>

#include "base/Text.h"
#include "engine/URL.h"

namespace {

// A decimal number of digits only that fits the type; nothing when it is not one.
template <typename TNumber>
std::optional<TNumber> DecimalNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // The digit test comes first because from_chars would accept a leading minus for a signed type;
  // a value too large for TNumber fails below with result_out_of_range.
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  TNumber value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The lines of the text; a CR before the LF belongs to the line end.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // A last line without LF ends the loop here; a text ending in LF stops at the emptied view
    // instead, so it adds no empty last line.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// At most limit bytes, not ending inside a UTF-8 sequence; "..." marks a cut.
std::string Bounded(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  // text[cut] is the first byte dropped, and while it is a continuation byte (10xxxxxx) the cut
  // moves back, so the kept part stops before the character that byte belongs to; with the dots
  // the result may be up to three bytes over limit.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  text.resize(cut);
  return text + "...";
}

// The address goes into the add-download dialog as it stands: only a download address that
// names its scheme ("javascript:x//a.b" would otherwise pass as a host name).
bool IsInstallerAddress(const std::string& url) {
  const TURL parsed(url);
  return parsed.Valid && LowerCase(url).starts_with(parsed.Protocol + "://");
}

}  // namespace

std::optional<TVersionNumbers> ParseVersion(std::string_view text) {
  text = Trim(text);
  TVersionNumbers numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::size_t dot = text.find('.');
    const bool last = i + 1 == numbers.size();
    // Each of the first three numbers must end in a dot and the fourth must not: "1.2.3" fails at
    // i = 2 for lacking one, and "1.2.3.4.5" fails at i = 3 for having one.
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const auto number = DecimalNumber<std::int32_t>(text.substr(0, dot));
    if (!number) return std::nullopt;
    numbers[i] = *number;
    if (!last) text.remove_prefix(dot + 1);
  }
  return numbers;
}

bool IsNewerVersion(const TVersionNumbers& remote, const TVersionNumbers& own) {
  for (std::size_t i = 0; i < remote.size(); ++i)
    if (remote[i] != own[i]) return remote[i] > own[i];
  return false;
}

TVersionFileResult ParseVersionFile(std::string_view bytes) {
  TVersionFileResult result;
  if (bytes.size() > kMaxVersionFileSize) {
    result.Status = TVersionFileStatus::TooLarge;
    return result;
  }
  const std::vector<std::string_view> lines = SplitLines(bytes);
  const auto version = lines.empty() ? std::nullopt : ParseVersion(lines[0]);
  if (!version) {
    result.Status = TVersionFileStatus::NoVersion;
    return result;
  }
  TVersionFile& file = result.File;
  file.Version = *version;
  file.VersionText = std::string(Trim(lines[0]));
  if (lines.size() > 1) file.InstallerURL = std::string(Trim(lines[1]));
  std::string description;
  // SplitLines has already dropped each CR, so the description lines are joined again with CR LF.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (Trim(lines[i]) == kVersionFileSeparator) break;
    if (i > 2) description += "\r\n";
    description += lines[i];
  }
  file.Description = Bounded(std::string(Trim(description)), kMaxDescriptionLength);
  result.Status = TVersionFileStatus::Ok;
  return result;
}

TUpdateVerdict JudgeVersionFile(const TVersionFileResult& result, const TVersionNumbers& own) {
  if (result.Status != TVersionFileStatus::Ok) return TUpdateVerdict::Error;
  const TVersionFile& file = result.File;
  if (!IsNewerVersion(file.Version, own)) return TUpdateVerdict::Latest;
  // An empty description yields Silent before the address is looked at, so a newer version without
  // a text is never an error.
  if (file.Description.empty()) return TUpdateVerdict::Silent;
  if (!IsInstallerAddress(file.InstallerURL)) return TUpdateVerdict::Error;
  return TUpdateVerdict::Offer;
}

bool UpdateCheckDue(bool useAutoFU, std::int32_t intervalDays, std::string_view lastFUDate,
                    std::int64_t today) {
  if (!useAutoFU) return false;
  const auto last = DecimalNumber<std::int32_t>(Trim(lastFUDate));
  if (!last) return true;
  // The sum is taken in 64 bits, so a large interval cannot overflow; a last check on day 45000
  // with intervalDays 7 is due from today 45007 on.
  return today >= static_cast<std::int64_t>(*last) + intervalDays;
}
