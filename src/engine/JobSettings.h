#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TRateLimiter;

// The program settings a download job reads, as one plain value. The job's owner hands out
// a fresh one whenever the job reads a setting, so that a setting changed meanwhile reaches
// a running job at the moment it reads it. A default value stands for "no settings": every
// number 0, every switch off, every text empty.
struct TJobSettings {
  // --- Every job ---
  std::int32_t MaxNumberSections = 0;        // sections at work at once
  std::int32_t MinSectionSize = 0;           // bytes: a range is split only above twice this
  std::int32_t AntiFreezeTimerInterval = 0;  // seconds a range may stand still (read once,
                                             // when the job is made)
  std::int32_t MaxNumberRestartAttempt = 0;  // failed attempts before the job stops
  std::int32_t AttemptPause = 0;             // seconds before a failed connection retries
  bool UseDialUp = false;                    // dial when the network is not connected
  std::string DialUpConnectionName;          // "" = none to dial
  // Speed limits in bytes per second, 0 = none: this job's own, and the one for all jobs
  // together, which SharedRateLimiter (owned by whoever runs the jobs; null = none) keeps.
  std::int64_t JobRateLimit = 0;
  std::int64_t SharedRateLimit = 0;
  std::shared_ptr<TRateLimiter> SharedRateLimiter;

  // --- HTTP ---
  std::string UserAgent;                // the User-Agent of the requests; "" = none sent
  std::string HTTPVer;                  // the request's version, e.g. "HTTP/1.0"
  bool UseAutoRefferer = false;         // send a referer made up from the address
  bool UseCookies = false;              // send the cookies of CookieFile
  std::string CookieFile;               // Netscape-format cookies file; "" = none
  bool UseCheckLastModified = false;    // restart when Last-Modified changes
  std::string TrustedCertificatesFile;  // PEM file trusted besides the system's; "" = none

  // --- FTP ---
  bool UseFTPPASVMode = false;
  std::string AnonymousFTPPassword;  // the password an anonymous login sends
};
