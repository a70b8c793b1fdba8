#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/ClientSocket.h"
#include "engine/DownloadJob.h"

class THTTPSection;
class TURL;

// Results of HandleReply that are no HTTP status, and how a section acts on them.
constexpr int kReplyIgnored = 0;    // another section is receiving: drop this connection
constexpr int kReplyRetry = 666;    // close and retry after the pause
constexpr int kReplyStopped = -1;   // the job has stopped; nothing more to do
constexpr int kReplyComplete = -2;  // an empty file is whole; the job has closed the connection
constexpr int kReplyDropped = -3;   // the server takes no more connections; the section goes
constexpr int kMaxRedirections = 20;

// The job for "http" and "https" addresses: it creates and feeds its HTTP sections and decides what
// each reply header means: range support, size, a change of the file on the server, redirection,
// login, or an error that ends the download.
class THTTPDownloadJob : public TDownloadJob {
 public:
  explicit THTTPDownloadJob(TJobOwner* entry);
  ~THTTPDownloadJob() override;

  void Start() override;
  void Pause() override;
  void StopWithError() override;

  // Decides on the reply header a section received; the code tells the section what to do
  // (200 and 206: write the body; kReplyRetry and 505: close and retry; anything else: the
  // job has acted already).
  int HandleReply(int sid, const std::string& header);

  // The size a header announces: the total of "Content-Range", or with allowLength the
  // "Content-Length" when there is no usable total; 0 when there is none. Only decimal
  // digits count, after an optional minus sign; a value beyond 64 bits comes back as
  // kUnreasonableSize and a negative one as it is, so that the caller can refuse it.
  static std::int64_t ParseSize(std::string_view header, bool allowLength);
  // The same size, or nothing when the header names none: a stated 0 is an empty file, not
  // an unknown size.
  static std::optional<std::int64_t> AnnouncedSize(std::string_view header, bool allowLength);
  // The first byte a "Content-Range: bytes S-E/T" line names; nothing without one.
  static std::optional<std::int64_t> RangeStart(std::string_view header);
  // The trimmed value of the header line `name` (any case); nothing when there is none.
  static std::optional<std::string> Field(std::string_view header, std::string_view name);
  // The body's length by "Content-Length"; nothing when the header names no usable one.
  static std::optional<std::int64_t> ContentLength(std::string_view header);
  static constexpr std::int64_t kUnreasonableSize = std::numeric_limits<std::int64_t>::max();

  // The code whose rule applies to a status line: 200, 206, 301..307, 400, 401, 403, 404,
  // 414, 500..503 or 505 when the line holds that number anywhere (first match in this
  // order), else kReplyRetry.
  static int RecognizeReply(std::string_view statusLine);
  // The address text a "Location" value leads to from `address`.
  static std::string RedirectTarget(std::string_view location, int code, const TURL& address);

  THTTPSection* Section(int sid) const;

  // A server's certificate failed its check: the download stops with a message saying why.
  void RefuseCertificate(TTLSFailure failure);

  // Fields added to the job's, in order (ProgressCountdown and Sections are the base's).
  bool NoVersion = false;
  std::string Cookie;
  bool LoginTried = false;
  // Redirections followed since the last accepted reply; a loop of them ends the download.
  int Redirections = 0;
  // A reply of this run was a range as asked: the server serves ranges of this file.
  bool RangesServed = false;

 protected:
  std::unique_ptr<TDownloadSection> CreateSection(int sid, int ftaIndex) override;

 private:
  int AcceptWholeFile(int sid, const std::string& header);
  int AcceptPartialContent(int sid, const std::string& header);
  bool StartsWhereAsked(int sid, const std::string& header);
  int CompleteEmptyFile();
  int Redirect(int sid, const std::string& header, int code);
  void FollowRedirection(const TURL& target, int code);
  int AskForLogin();
  bool TakeSiteManagerLogin();
  int Unavailable(int sid, int code, int caption, int text);
  int RefuseAndStop(int code, int caption, int text);
  void ShowReplyMessage(int caption, int text, const std::string& url);
  void FetchCookie();
  // A refusal of an entry whose browser cookies were lost in a restart says so in the log.
  void NoteLostBrowserCookies();
  std::string TargetOfEntry() const;
  // Settles the download's name at an accepted reply: the Content-Disposition name unless
  // the entry has one already, then the entry's full path; false when the job stopped.
  bool SettleFileName(const std::string& header);
  // The partial file follows the entry's settled path while nothing was written.
  void FollowEntryFileName();
};
