#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/DateTime.h"
#include "base/ProgramRegistry.h"
#include "engine/JobSettings.h"
#include "engine/ProxySettings.h"
#include "engine/RateLimiter.h"

class TUserPrompts;

constexpr int kUserAgentCount = 8;

// What the program calls itself in requests unless the user picked a browser's identity: its
// own name, the version of this build and its system (UserAgents[0]).
std::string ProgramUserAgent();

// The product's web site: the defaults of the addresses below.
inline constexpr const char* kProductSite = "https://tarvex.example";

// Every user setting, in memory, kept as string values under the product key. All parts of
// the program read the fields directly; the settings dialog changes them and calls Save.
class TProgramOptions {
 public:
  // `prompts` (not owned) is told by Load when a new user's store was just made, so that it
  // may offer start with the desktop; null means nobody is told (tools and tests without a
  // window). `store` as for TProgramRegistry.
  explicit TProgramOptions(TUserPrompts* prompts = nullptr, TRegistryStore* store = nullptr);

  void SetDefaults();
  void Load();
  void Save();

  // The settings a download job reads, as they are now.
  TJobSettings JobSettings() const;

  TProgramRegistry Registry;
  std::array<std::string, kUserAgentCount> UserAgents;
  std::string DefaultExtensions;
  std::string UserAgent;  // UserAgents[UserAgentIndex], recomputed by Load and Save

  // The settings, named like their registry values; defaults in comments are SetDefaults'.
  std::string Language;                               // "English"
  bool LaunchOnStartup = false;                       // 0
  bool URLClipboardMonitoring = false;                // 1
  bool IEInt = false;                                 // 1
  std::string DownloadExtensions;                     // DefaultExtensions
  std::int32_t ConnectionType = 0;                    // 0
  bool UseDialUp = false;                             // 0
  std::string DialUpConnectionName;                   // ""
  std::int32_t DialUpNumberRedials = 0;               // 10
  bool DialUpUseNumberRedialsNotLimited = false;      // 0
  std::int32_t DialUpPauseBetweenRedial = 0;          // 5 (seconds)
  std::int32_t MaxNumberSections = 0;                 // 5
  std::int32_t MaxNumberSimultaneouslyDownloads = 0;  // 3
  std::int32_t AntiFreezeTimerInterval = 0;           // 90 (seconds)
  std::int32_t MinSectionSize = 0;                    // 20000 (bytes)
  std::int32_t MaxNumberRestartAttempt = 0;           // 50
  std::int32_t AttemptPause = 0;                      // 10 (seconds)
  std::string DefaultSaveFolder;                      // ""
  bool ShowDownloadCompleteDialog = false;            // 1
  bool AutoShutDown = false;                          // 0
  bool AutoHangUp = false;                            // 0
  bool UseAntivirusCheckingWhenDownload = false;      // 0
  std::string AntivirusFileName;                      // ""
  std::string AntivirusFileNameParameters;            // ""
  bool UseAutoFU = false;                             // 1
  std::int32_t FUInterval = 0;                        // 5 (days)
  bool UseHTTPProxy = false;                          // 0
  std::string HTTPProxyServer;                        // ""
  std::int32_t HTTPProxyPort = 0;                     // 3128
  std::string HTTPProxyUser;                          // "" (stored scrambled)
  std::string HTTPProxyPassword;                      // "" (stored scrambled)
  bool UseFTPProxy = false;                           // 0
  std::string FTPProxyServer;                         // ""
  std::int32_t FTPProxyPort = 0;                      // 3128
  std::string FTPProxyUser;                           // "" (stored scrambled)
  std::string FTPProxyPassword;                       // "" (stored scrambled)
  bool UseFTPPASVMode = false;                        // 0
  bool UseStartShedule = false;                       // 0
  std::int32_t SheduleMode = 0;                       // 0 once, 1 on SheduleDays, 2 daily
  TDateTime SheduleStartTime = 0;                     // the current time of day
  std::string SheduleDays;                            // "23456" (1 Sunday .. 7 Saturday)
  TDateTime SheduleDate = 0;                          // today (whole days)
  bool UseStopShedule = false;                        // 0
  TDateTime SheduleStopTime = 0;                      // the current time of day
  bool ShedulerAlwaysStop = false;                    // 1
  bool SheduledShutDown = false;                      // 0
  bool SheduledHangUp = false;                        // 0
  bool SheduledQuit = false;                          // 0
  bool SheduledUncheckFiles = false;                  // 0
  bool IShowAddDialog = false;                        // 1
  bool IAddItemToBegin = false;                       // 0
  bool IShowProgressWindowOnBegin = false;            // 1
  bool IAskWhenDelete = false;                        // 1
  bool ISortByDateWhenAppStart = false;               // 0
  bool IAutomaticallyDeleteDownloaded = false;        // 0
  std::int32_t UserAgentIndex = 0;                    // 0 (0 to 7)
  std::string HTTPVer;                                // "HTTP/1.0"
  bool UseAutoRefferer = false;                       // 1
  bool UseCookies = false;                            // 1
  bool UseCheckLastModified = false;                  // 0
  // The Netscape-format cookies file the HTTP job reads cookies from; "" = no cookies.
  std::string CookieFile;  // ""
  // The password an anonymous FTP login sends.
  std::string AnonymousFTPPassword;  // "pxqwfnz@"
  // Addresses on the product's site: the new-version check's version file, the web search
  // service (the path of the search is added to it) and the home page.
  std::string VersionFileURL;  // kProductSite + "/tvx/tvxver.txt"
  std::string SearchServer;    // kProductSite
  std::string HomePage;        // kProductSite + "/tvx/"
  // A PEM file of certificates trusted for TLS besides the system's (a company's or a private
  // server's own authority); "" = only the system's.
  std::string TrustedCertificatesFile;  // ""
  // Waiting downloads do not start while the connection is charged by the byte (a phone's
  // hotspot, a mobile modem); downloads already running go on.
  bool HoldQueueWhenMetered = false;  // 0
  // Speed limits in bytes per second, 0 = none: all downloads together, and each download
  // that has no limit of its own.
  std::int32_t MaxDownloadRate = 0;     // 0
  std::int32_t MaxRatePerDownload = 0;  // 0

  // The bucket that holds all downloads together to MaxDownloadRate; the jobs get it with
  // their settings and set its rate whenever they read them.
  std::shared_ptr<TRateLimiter> SharedRateLimiter = std::make_shared<TRateLimiter>();

 private:
  // Brings UserAgentIndex, MaxNumberSections and MinSectionSize into the ranges the rest
  // relies on.
  void KeepInRange();

  TUserPrompts* prompts_;  // not owned
};
