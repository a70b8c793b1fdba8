#include "downloads/ProgramOptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>
#include <variant>

#include "base/Platform.h"
#include "base/ProgramVersion.h"
#include "base/Scrambling.h"
#include "base/Text.h"
#include "downloads/MainWindow.h"
#include "downloads/SaveFailure.h"
#include "downloads/UserPrompts.h"

namespace {

// The job keeps at most this many sections (its table has one record more, for planning).
constexpr std::int32_t kMaxSectionObjects = 10;

// How a value is kept as text in the store.
enum class TKind {
  Boolean,    // "0" / "1"
  Integer,    // decimal
  String,     // as it is
  Scrambled,  // through the password scrambler
  TimeOfDay,  // "hh:mm:ss", 24 hours
  DayNumber,  // whole days since 30 December 1899, decimal
};

// What Load does with an absent or empty value.
enum class TWhenMissing {
  Required,   // the whole load fails over to the defaults (also when malformed)
  Fallback,   // the fallback text is taken instead (also when malformed)
  Unchanged,  // the field keeps what it holds (also when malformed)
  Now,        // the current time of day, or today (also when a day number is malformed)
};

using TField = std::variant<bool TProgramOptions::*, std::int32_t TProgramOptions::*,
                            std::string TProgramOptions::*, TDateTime TProgramOptions::*>;

struct TSetting {
  std::string_view Name;
  TField Field;
  TKind Kind;
  TWhenMissing Missing;
  std::string_view Fallback = {};
};

using P = TProgramOptions;
using K = TKind;
using W = TWhenMissing;

// Every stored setting in the order Load reads and Save writes them.
const TSetting kSettings[] = {
    {"Language", &P::Language, K::String, W::Fallback},
    {"LaunchOnStartup", &P::LaunchOnStartup, K::Boolean, W::Required},
    {"URLClipboardMonitoring", &P::URLClipboardMonitoring, K::Boolean, W::Required},
    {"IEInt", &P::IEInt, K::Boolean, W::Required},
    {"DownloadExtensions", &P::DownloadExtensions, K::String, W::Fallback},
    {"ConnectionType", &P::ConnectionType, K::Integer, W::Required},
    {"UseDialUp", &P::UseDialUp, K::Boolean, W::Fallback, "0"},
    {"DialUpConnectionName", &P::DialUpConnectionName, K::String, W::Fallback},
    {"DialUpNumberRedials", &P::DialUpNumberRedials, K::Integer, W::Fallback, "10"},
    {"DialUpUseNumberRedialsNotLimited", &P::DialUpUseNumberRedialsNotLimited, K::Boolean,
     W::Fallback, "0"},
    {"DialUpPauseBetweenRedial", &P::DialUpPauseBetweenRedial, K::Integer, W::Fallback, "10"},
    {"MaxNumberSections", &P::MaxNumberSections, K::Integer, W::Required},
    {"MaxNumberSimultaneouslyDownloads", &P::MaxNumberSimultaneouslyDownloads, K::Integer,
     W::Required},
    {"AntiFreezeTimerInterval", &P::AntiFreezeTimerInterval, K::Integer, W::Required},
    {"MinSectionSize", &P::MinSectionSize, K::Integer, W::Required},
    {"MaxNumberRestartAttempt", &P::MaxNumberRestartAttempt, K::Integer, W::Required},
    {"AttemptPause", &P::AttemptPause, K::Integer, W::Required},
    {"DefaultSaveFolder", &P::DefaultSaveFolder, K::String, W::Fallback},
    {"ShowDownloadCompleteDialog", &P::ShowDownloadCompleteDialog, K::Boolean, W::Required},
    {"AutoShutDown", &P::AutoShutDown, K::Boolean, W::Required},
    {"AutoHangUp", &P::AutoHangUp, K::Boolean, W::Required},
    {"UseAntivirusCheckingWhenDownload", &P::UseAntivirusCheckingWhenDownload, K::Boolean,
     W::Unchanged},
    {"AntivirusFileName", &P::AntivirusFileName, K::String, W::Fallback},
    {"AntivirusFileNameParameters", &P::AntivirusFileNameParameters, K::String, W::Fallback},
    {"UseAutoFU", &P::UseAutoFU, K::Boolean, W::Required},
    {"FUInterval", &P::FUInterval, K::Integer, W::Required},
    {"UseHTTPProxy", &P::UseHTTPProxy, K::Boolean, W::Required},
    {"HTTPProxyServer", &P::HTTPProxyServer, K::String, W::Fallback},
    {"HTTPProxyPort", &P::HTTPProxyPort, K::Integer, W::Required},
    {"HTTPProxyUser", &P::HTTPProxyUser, K::Scrambled, W::Fallback},
    {"HTTPProxyPassword", &P::HTTPProxyPassword, K::Scrambled, W::Fallback},
    {"UseFTPProxy", &P::UseFTPProxy, K::Boolean, W::Required},
    {"FTPProxyServer", &P::FTPProxyServer, K::String, W::Fallback},
    {"FTPProxyPort", &P::FTPProxyPort, K::Integer, W::Required},
    {"FTPProxyUser", &P::FTPProxyUser, K::Scrambled, W::Fallback},
    {"FTPProxyPassword", &P::FTPProxyPassword, K::Scrambled, W::Fallback},
    {"UseFTPPASVMode", &P::UseFTPPASVMode, K::Boolean, W::Required},
    {"UseStartShedule", &P::UseStartShedule, K::Boolean, W::Fallback, "0"},
    {"SheduleMode", &P::SheduleMode, K::Integer, W::Fallback, "0"},
    {"SheduleStartTime", &P::SheduleStartTime, K::TimeOfDay, W::Now},
    {"SheduleDays", &P::SheduleDays, K::String, W::Fallback},
    {"SheduleDate", &P::SheduleDate, K::DayNumber, W::Now},
    {"UseStopShedule", &P::UseStopShedule, K::Boolean, W::Fallback, "0"},
    {"SheduleStopTime", &P::SheduleStopTime, K::TimeOfDay, W::Now},
    {"ShedulerAlwaysStop", &P::ShedulerAlwaysStop, K::Boolean, W::Fallback, "1"},
    {"SheduledShutDown", &P::SheduledShutDown, K::Boolean, W::Fallback, "0"},
    {"SheduledHangUp", &P::SheduledHangUp, K::Boolean, W::Fallback, "0"},
    {"SheduledQuit", &P::SheduledQuit, K::Boolean, W::Fallback, "0"},
    {"SheduledUncheckFiles", &P::SheduledUncheckFiles, K::Boolean, W::Fallback, "0"},
    {"IShowAddDialog", &P::IShowAddDialog, K::Boolean, W::Fallback, "1"},
    {"IAddItemToBegin", &P::IAddItemToBegin, K::Boolean, W::Fallback, "0"},
    {"IShowProgressWindowOnBegin", &P::IShowProgressWindowOnBegin, K::Boolean, W::Fallback, "1"},
    {"IAskWhenDelete", &P::IAskWhenDelete, K::Boolean, W::Fallback, "1"},
    {"ISortByDateWhenAppStart", &P::ISortByDateWhenAppStart, K::Boolean, W::Fallback, "0"},
    {"IAutomaticallyDeleteDownloaded", &P::IAutomaticallyDeleteDownloaded, K::Boolean, W::Fallback,
     "0"},
    {"UserAgentIndex", &P::UserAgentIndex, K::Integer, W::Required},
    {"HTTPVer", &P::HTTPVer, K::String, W::Fallback},
    {"UseAutoRefferer", &P::UseAutoRefferer, K::Boolean, W::Required},
    {"UseCookies", &P::UseCookies, K::Boolean, W::Required},
    {"UseCheckLastModified", &P::UseCheckLastModified, K::Boolean, W::Fallback, "0"},
    {"CookieFile", &P::CookieFile, K::String, W::Fallback},
    // Stores written before this setting existed keep sending the built-in password.
    {"AnonymousFTPPassword", &P::AnonymousFTPPassword, K::String, W::Fallback, "pxqwfnz@"},
    {"VersionFileURL", &P::VersionFileURL, K::String, W::Fallback,
     "https://tarvex.example/tvx/tvxver.txt"},
    {"SearchServer", &P::SearchServer, K::String, W::Fallback, "https://tarvex.example"},
    {"HomePage", &P::HomePage, K::String, W::Fallback, "https://tarvex.example/tvx/"},
    {"TrustedCertificatesFile", &P::TrustedCertificatesFile, K::String, W::Fallback},
    {"HoldQueueWhenMetered", &P::HoldQueueWhenMetered, K::Boolean, W::Fallback, "0"},
    {"MaxDownloadRate", &P::MaxDownloadRate, K::Integer, W::Fallback, "0"},
    {"MaxRatePerDownload", &P::MaxRatePerDownload, K::Integer, W::Fallback, "0"},
};

constexpr std::string_view kLanguageValue = "Language";

// Settings hold decimal integers of 32 bits with an optional sign, nothing around them.
constexpr TIntegerForm kSettingInteger{.Plus = true};

// "h:mm" or "h:mm:ss" with 24 hours, as a fraction of a day.
std::optional<TDateTime> ParseTimeOfDay(std::string_view text) {
  int parts[3] = {0, 0, 0};
  int count = 0;
  while (true) {
    const std::size_t colon = std::min(text.find(':'), text.size());
    const std::string_view part = text.substr(0, colon);
    const auto number = ParseInt32(part, kSettingInteger);
    if (count == 3 || part.empty() || part.size() > 2 || part.front() == '+' || !number ||
        *number < 0) {
      return std::nullopt;
    }
    parts[count++] = *number;
    if (colon == text.size()) break;
    text.remove_prefix(colon + 1);
  }
  if (count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
  return (parts[0] * 3600 + parts[1] * 60 + parts[2]) / kSecondsPerDay;
}

std::string FormatTimeOfDay(TDateTime value) {
  const double fraction = value - std::floor(value);
  const auto seconds = static_cast<int>(std::lround(fraction * kSecondsPerDay)) % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

TDateTime CurrentTimeOfDay() {
  const TDateTime now = Platform().Now();
  return now - std::floor(now);
}

TDateTime Today() {
  return std::floor(Platform().Now());
}

// Raised inside Load when a value cannot be taken; Load turns it into its fail-over.
struct TLoadFailure {};

void LoadSetting(TProgramOptions& options, const TSetting& setting, const std::string& text) {
  const bool missing = text.empty();
  switch (setting.Kind) {
    case K::Boolean:
    case K::Integer: {
      auto number = missing ? std::nullopt : ParseInt32(text, kSettingInteger);
      if (!number) {
        if (setting.Missing == W::Required) throw TLoadFailure{};
        if (setting.Missing == W::Unchanged) return;
        number = ParseInt32(setting.Fallback, kSettingInteger);
      }
      if (setting.Kind == K::Boolean) {
        options.*std::get<bool P::*>(setting.Field) = *number != 0;
      } else {
        options.*std::get<std::int32_t P::*>(setting.Field) = *number;
      }
      return;
    }
    case K::String:
      options.*std::get<std::string P::*>(setting.Field) =
          missing ? std::string(setting.Fallback) : text;
      return;
    case K::Scrambled:
      options.*std::get<std::string P::*>(setting.Field) =
          missing ? std::string() : UnscramblePassword(text);
      return;
    case K::TimeOfDay: {
      // A time that is there but cannot be read counts as a broken store, as a required
      // value does.
      TDateTime& field = options.*std::get<TDateTime P::*>(setting.Field);
      if (missing) {
        field = CurrentTimeOfDay();
        return;
      }
      const auto time = ParseTimeOfDay(text);
      if (!time) throw TLoadFailure{};
      field = *time;
      return;
    }
    case K::DayNumber: {
      const auto day = missing ? std::nullopt : ParseInt32(text, kSettingInteger);
      options.*std::get<TDateTime P::*>(setting.Field) = day ? *day : Today();
      return;
    }
  }
}

std::string SavedText(const TProgramOptions& options, const TSetting& setting) {
  switch (setting.Kind) {
    case K::Boolean:
      return options.*std::get<bool P::*>(setting.Field) ? "1" : "0";
    case K::Integer:
      return std::to_string(options.*std::get<std::int32_t P::*>(setting.Field));
    case K::String:
      return options.*std::get<std::string P::*>(setting.Field);
    case K::Scrambled:
      return ScramblePassword(options.*std::get<std::string P::*>(setting.Field));
    case K::TimeOfDay:
      return FormatTimeOfDay(options.*std::get<TDateTime P::*>(setting.Field));
    case K::DayNumber:
      return std::to_string(
          static_cast<long long>(std::floor(options.*std::get<TDateTime P::*>(setting.Field))));
  }
  return {};
}

}  // namespace

std::string ProgramUserAgent() {
  return std::string("Tarvex/") + kProgramVersion + " (Linux)";
}

// Row 0 is the program itself; the stored value is the row, so a store that kept the old
// default row sends the true identity now, and a browser picked by the user stays picked.
TProgramOptions::TProgramOptions(TUserPrompts* prompts, TRegistryStore* store)
    : Registry("Tarvex", store),
      UserAgents{
          ProgramUserAgent(),
          "Mozilla/4.0 (compatible; MSIE 6.0; Windows 98)",
          "Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)",
          "Mozilla/4.0 (compatible; MSIE 4.01; Windows 98)",
          "Mozilla/2.0 (compatible; MSIE 3.01; Windows 95)",
          "Mozilla/4.7 (Windows 98)",
          "Opera/6.0 (Windows 98; U)",
          "",  // requests without a user-agent line
      },
      DefaultExtensions(
          "EXE ZIP RAR ARJ Z GZ LZH GZIP TAR MP3 AVI MPG MPEG QT PLJ ASF WMA WMV MOV TIF TIFF "
          "BIN ACE"),
      prompts_(prompts) {}

void TProgramOptions::SetDefaults() {
  Language = "English";
  // A login item only when the user asks for one: a program tried once must not start with
  // every session, least of all from a build tree that may be gone tomorrow.
  LaunchOnStartup = false;
  URLClipboardMonitoring = true;
  IEInt = true;
  DownloadExtensions = DefaultExtensions;
  ConnectionType = 0;
  UseDialUp = false;
  DialUpConnectionName.clear();
  DialUpNumberRedials = 10;
  DialUpUseNumberRedialsNotLimited = false;
  DialUpPauseBetweenRedial = 5;
  MaxNumberSections = 5;
  MaxNumberSimultaneouslyDownloads = 3;
  AntiFreezeTimerInterval = 90;
  MinSectionSize = 20000;
  MaxNumberRestartAttempt = 50;
  AttemptPause = 10;
  DefaultSaveFolder.clear();
  ShowDownloadCompleteDialog = true;
  AutoShutDown = false;
  AutoHangUp = false;
  UseAntivirusCheckingWhenDownload = false;
  AntivirusFileName.clear();
  AntivirusFileNameParameters.clear();
  UseAutoFU = true;
  FUInterval = 5;
  UseHTTPProxy = false;
  HTTPProxyServer.clear();
  HTTPProxyPort = 3128;
  HTTPProxyUser.clear();
  HTTPProxyPassword.clear();
  UseFTPProxy = false;
  FTPProxyServer.clear();
  FTPProxyPort = 3128;
  FTPProxyUser.clear();
  FTPProxyPassword.clear();
  UseFTPPASVMode = false;
  UseStartShedule = false;
  SheduleMode = 0;
  SheduleStartTime = CurrentTimeOfDay();
  SheduleDays = "23456";
  SheduleDate = Today();
  UseStopShedule = false;
  SheduleStopTime = CurrentTimeOfDay();
  ShedulerAlwaysStop = true;
  SheduledShutDown = false;
  SheduledHangUp = false;
  SheduledQuit = false;
  SheduledUncheckFiles = false;
  IShowAddDialog = true;
  IAddItemToBegin = false;
  IShowProgressWindowOnBegin = true;
  IAskWhenDelete = true;
  ISortByDateWhenAppStart = false;
  IAutomaticallyDeleteDownloaded = false;
  UserAgentIndex = 0;
  HTTPVer = "HTTP/1.0";
  UseAutoRefferer = true;
  UseCookies = true;
  UseCheckLastModified = false;
  CookieFile.clear();
  AnonymousFTPPassword = "pxqwfnz@";
  VersionFileURL = std::string(kProductSite) + "/tvx/tvxver.txt";
  SearchServer = kProductSite;
  HomePage = std::string(kProductSite) + "/tvx/";
  TrustedCertificatesFile.clear();
  HoldQueueWhenMetered = false;
  MaxDownloadRate = 0;
  MaxRatePerDownload = 0;
  UserAgent = UserAgents[0];
}

void TProgramOptions::Load() {
  try {
    if (Registry.ReadValue("MaxNumberSections").empty()) {
      // Never written: this is the first run.
      SetDefaults();
      Save();
      if (prompts_ != nullptr) prompts_->OfferAutoStart();
      return;
    }
    for (const TSetting& setting : kSettings) {
      LoadSetting(*this, setting, Registry.ReadValue(setting.Name));
    }
  } catch (const TLoadFailure&) {
    SetDefaults();  // for this run only; the store keeps its values
    return;
  } catch (const std::exception&) {
    SetDefaults();
    return;
  }
  KeepInRange();
  UserAgent = UserAgents[static_cast<std::size_t>(UserAgentIndex)];
}

void TProgramOptions::Save() {
  UserAgent = UserAgentIndex >= 0 && UserAgentIndex < kUserAgentCount
                  ? UserAgents[static_cast<std::size_t>(UserAgentIndex)]
                  : UserAgents[0];
  try {
    for (const TSetting& setting : kSettings) {
      if (setting.Name == kLanguageValue) continue;  // only the language menu writes it
      if (!Registry.WriteValue(setting.Name, SavedText(*this, setting))) {
        ReportSaveFailure("settings " + Registry.KeyPath, errno);
        return;
      }
    }
  } catch (const std::exception&) {
    // A store that fails stops the saving; what was written stays written.
    ReportSaveFailure("settings " + Registry.KeyPath, 0);
  }
}

TJobSettings TProgramOptions::JobSettings() const {
  TJobSettings settings;
  settings.MaxNumberSections = MaxNumberSections;
  settings.MinSectionSize = MinSectionSize;
  settings.AntiFreezeTimerInterval = AntiFreezeTimerInterval;
  settings.MaxNumberRestartAttempt = MaxNumberRestartAttempt;
  settings.AttemptPause = AttemptPause;
  settings.UseDialUp = UseDialUp;
  settings.DialUpConnectionName = DialUpConnectionName;
  // The chosen identity as the index names it now (UserAgent follows only on Load and Save);
  // an index outside the table sends none.
  if (UserAgentIndex >= 0 && UserAgentIndex < kUserAgentCount)
    settings.UserAgent = UserAgents[static_cast<std::size_t>(UserAgentIndex)];
  settings.HTTPVer = HTTPVer;
  settings.UseAutoRefferer = UseAutoRefferer;
  settings.UseCookies = UseCookies;
  settings.CookieFile = CookieFile;
  settings.UseCheckLastModified = UseCheckLastModified;
  settings.TrustedCertificatesFile = TrustedCertificatesFile;
  settings.UseFTPPASVMode = UseFTPPASVMode;
  settings.AnonymousFTPPassword = AnonymousFTPPassword;
  settings.JobRateLimit = MaxRatePerDownload;
  settings.SharedRateLimit = MaxDownloadRate;
  settings.SharedRateLimiter = SharedRateLimiter;
  return settings;
}

void TProgramOptions::KeepInRange() {
  // Neither value is checked where it is stored, and both index fixed tables. An index outside the
  // table would read past it: such a value means the program's own.
  if (UserAgentIndex < 0 || UserAgentIndex >= kUserAgentCount) UserAgentIndex = 0;
  // A job holds at most ten sections, and without one nothing is ever fetched.
  if (MaxNumberSections < 1) MaxNumberSections = 1;
  if (MaxNumberSections > kMaxSectionObjects) MaxNumberSections = kMaxSectionObjects;
  // A split point half a gap of 0 away is the running range's own position: the new range
  // would cut the running one short where it stands.
  if (MinSectionSize < 1) MinSectionSize = 1;
  // A negative limit is no limit.
  if (MaxDownloadRate < 0) MaxDownloadRate = 0;
  if (MaxRatePerDownload < 0) MaxRatePerDownload = 0;
  // A hand-edited schedule: a mode that is none of the three leaves the start schedule as it
  // is by default, off; days keep only the digits that name one; a date no calendar holds
  // (before 1 January 1 or after 31 December 9999) becomes today.
  if (SheduleMode < 0 || SheduleMode > 2) {
    SheduleMode = 0;
    UseStartShedule = false;
  }
  std::erase_if(SheduleDays, [](char c) { return c < '1' || c > '7'; });
  constexpr TDateTime kFirstCalendarDay = -693593;
  constexpr TDateTime kLastCalendarDay = 2958465;
  if (!(SheduleDate >= kFirstCalendarDay && SheduleDate <= kLastCalendarDay)) SheduleDate = Today();
}
