#include "gui/MainFormHelpers.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/AutoStart.h"
#include "base/Language.h"
#include "downloads/SaveFailure.h"
#include "engine/URL.h"
#include "qtplatform/HostManifests.h"

namespace fs = std::filesystem;

namespace mainform {

QString TextOr(int section, int number, const char* builtIn) {
  const std::string text = Text(section, number);
  return text.empty() ? QString::fromUtf8(builtIn) : Q(text);
}

std::string TextOrStd(int section, int number, const std::string& builtIn) {
  const std::string text = Text(section, number);
  return text.empty() ? builtIn : text;
}

bool ParseInt(const std::string& text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

bool ValidURL(const std::string& text) {
  return !text.empty() && TURL(text).Valid;
}

std::string FolderOf(const std::string& path) {
  return fs::path(path).parent_path().string();
}

std::string FormatSpeed(const std::string& format, std::int64_t total) {
  // The format text reads like "Speed: 0.0 KB/s": the number pattern stands where the value
  // goes, with as many decimals as it shows.
  const double value = (total < 0 ? 0 : total) / 1024.0;
  const std::size_t start = format.find_first_of("0#");
  if (start == std::string::npos) return format;
  std::size_t end = format.find_first_not_of("0#.,", start);
  if (end == std::string::npos) end = format.size();
  const std::string pattern = format.substr(start, end - start);
  const std::size_t dot = pattern.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(pattern.size() - dot - 1);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return format.substr(0, start) + buffer + format.substr(end);
}

// An upgrade or a move leaves the user's host manifests naming a host that is gone or old, and
// the add-on then reaches no program: they are pointed at the host beside this program again.
void RenewBrowserHost(const TBrowserPlaces& places, const fs::path& host) {
  std::error_code error;
  if (!fs::is_regular_file(host, error)) return;
  for (const TManifestFailure& failed : RenewHostManifests(places, host).Failed)
    ReportSaveFailure(failed.File.string(), failed.Error);
}

}  // namespace mainform
