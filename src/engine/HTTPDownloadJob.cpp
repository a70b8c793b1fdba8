#include "engine/HTTPDownloadJob.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <utility>

#include "base/FileNameCleaning.h"
#include "base/Language.h"
#include "base/Platform.h"
#include "base/Text.h"
#include "engine/ContentDisposition.h"
#include "engine/Cookies.h"
#include "engine/HTTPSection.h"
#include "engine/JobOwner.h"
#include "engine/URL.h"

namespace {

// Captions and texts of the DownloadMessages section.
constexpr int kServerErrorCaption = 20050;
constexpr int kBadRedirectText = 20051;
constexpr int kBadRequestCaption = 20052;
constexpr int kBadRequestText = 20053;
constexpr int kUnavailableCaption = 20054;
constexpr int kForbiddenText = 20055;
constexpr int kNotFoundText = 20056;
constexpr int kUriTooLongText = 20057;
constexpr int kInternalErrorText = 20058;
constexpr int kNotImplementedText = 20059;
constexpr int kGatewayCaption = 20060;
constexpr int kBadGatewayText = 20061;
constexpr int kServiceUnavailableText = 20062;
constexpr int kDowngradeRefusedText = 20063;
constexpr int kUseProxyRefusedText = 20064;
constexpr int kCertificateCaption = 20080;
constexpr int kExpiredText = 20081;
constexpr int kOtherNameText = 20082;
constexpr int kUnknownIssuerText = 20083;
constexpr int kSelfSignedText = 20084;
constexpr int kUntrustedText = 20085;

constexpr std::string_view kCrLf = "\r\n";

// The rest of the line from `from` up to its CR LF (or the end of the header).
std::string_view RestOfLine(std::string_view header, std::size_t from) {
  const std::string_view rest = header.substr(from);
  return rest.substr(0, rest.find(kCrLf));
}

// The trimmed value of the header line `name` (any case, as HTTP has it), or nothing when
// the header lacks it. Only a line's own name counts: "X-Content-Length:" is not
// "Content-Length:", and a value that holds a name is not that header.
std::optional<std::string> HeaderField(std::string_view header, std::string_view name) {
  std::size_t start = header.find(kCrLf);  // past the status line
  while (start != std::string_view::npos) {
    start += kCrLf.size();
    const std::string_view line = RestOfLine(header, start);
    if (line.size() > name.size() && line[name.size()] == ':' &&
        EqualsIgnoringCase(line.substr(0, name.size()), name))
      return std::string(Trim(line.substr(name.size() + 1)));
    start = header.find(kCrLf, start);
  }
  return std::nullopt;
}

// Decimal digits, perhaps after a minus sign; nothing for any other text. A number beyond
// 64 bits saturates instead of wrapping, and a negative one stays negative, so that the size
// check refuses both.
std::optional<std::int64_t> ToSize(std::string_view digits) {
  const bool negative = digits.starts_with('-');
  if (negative) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  constexpr std::int64_t kLimit = THTTPDownloadJob::kUnreasonableSize;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value > (kLimit - 9) / 10 ? kLimit : value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::int64_t UnixSeconds(TDateTime moment) {
  return std::chrono::duration_cast<std::chrono::seconds>(
             SystemClockFromDateTime(moment).time_since_epoch())
      .count();
}

bool SameOrigin(const TURL& a, const TURL& b) {
  return a.Protocol == b.Protocol && EqualsIgnoringCase(a.Host, b.Host) && a.Port == b.Port;
}

}  // namespace

THTTPDownloadJob::THTTPDownloadJob(TJobOwner* entry)
    : TDownloadJob(
          entry, TJobTexts{"TDownloadHTTPFile.TimerTimer(Sender: TObject);",
                           "RestartTimerTimer(Sender: TObject)",
                           "TDownloadHTTPFile.DeleteAllDSections(", "Section deleted. SID:", 30}) {
  ProgressCountdown = 0;
  LoginTried = false;
}

THTTPDownloadJob::~THTTPDownloadJob() {
  // The sections refer to this job: they go first.
  DestroySections();
}

THTTPSection* THTTPDownloadJob::Section(int sid) const {
  if (sid < 0 || sid >= kMaxSections) return nullptr;
  return static_cast<THTTPSection*>(Sections[sid].get());
}

// ---------------------------------------------------------------------------------------
// Start and stop

void THTTPDownloadJob::Start() {
  NoVersion = false;
  RangesServed = false;
  WaitingForDialUp = false;
  FreeAllSections();
  if (!Address) return;
  FetchCookie();
  BeginDownloading();
}

void THTTPDownloadJob::Pause() {
  LoginTried = false;
  TDownloadJob::Pause();
}

void THTTPDownloadJob::StopWithError() {
  LoginTried = false;
  TDownloadJob::StopWithError();
}

void THTTPDownloadJob::FetchCookie() {
  // Cookies of the last address must not follow a redirection to another server: what the
  // browser or the file holds for this address replaces them, and nothing replaces them by
  // nothing.
  Cookie.clear();
  const bool secure = Address->Protocol == "https";
  const std::int64_t now = UnixSeconds(Platform().Now());
  // The browser's cookies are what it would send itself; the file is an older copy of them.
  const TBrowserContext browser = Entry != nullptr ? Entry->BrowserContext() : TBrowserContext{};
  if (!browser.Cookies.empty()) {
    Cookie = CookieHeader(browser.Cookies, Address->Host, Address->Path, secure, now);
    return;
  }
  const TJobSettings settings = Settings();
  if (settings.CookieFile.empty()) return;
  const TCookieFile file = ReadCookieFile(settings.CookieFile);
  if (file.Status != TCookieFileStatus::Read) {
    Log("Cookie file cannot be read: " + settings.CookieFile);
    return;
  }
  // Cookies marked secure go only inside TLS.
  Cookie = CookieHeader(file.Cookies, Address->Host, Address->Path, secure, now);
}

void THTTPDownloadJob::NoteLostBrowserCookies() {
  if (Entry != nullptr && Entry->BrowserContext().CookiesLost)
    Log("The browser's cookies for this download were kept in memory only and are gone since "
        "the program restarted; the cookie file's were sent instead. Hand the download over "
        "from the browser again.");
}

std::unique_ptr<TDownloadSection> THTTPDownloadJob::CreateSection(int sid, int ftaIndex) {
  auto section = std::make_unique<THTTPSection>(*this);
  const TJobSettings settings = Settings();
  std::string referer = Entry != nullptr ? Entry->RefererText() : std::string();
  std::string cookie;
  // The browser's own identity for a download it handed over: a server that set the
  // session's cookies may tie them to it.
  std::string userAgent = Entry != nullptr ? Entry->BrowserContext().UserAgent : std::string();
  if (userAgent.empty()) userAgent = settings.UserAgent;
  std::string version;
  if (settings.UseAutoRefferer && referer.empty()) referer = "auto";
  if (settings.UseCookies) cookie = Cookie;
  if (!NoVersion) version = settings.HTTPVer;
  section->SetParams(sid, *Address, Proxy, ftaIndex, std::move(referer), std::move(cookie),
                     std::move(userAgent), std::move(version));
  return section;
}

// ---------------------------------------------------------------------------------------
// Replies

std::int64_t THTTPDownloadJob::ParseSize(std::string_view header, bool allowLength) {
  return AnnouncedSize(header, allowLength).value_or(0);
}

std::optional<std::int64_t> THTTPDownloadJob::AnnouncedSize(std::string_view header,
                                                            bool allowLength) {
  std::optional<std::int64_t> size;
  if (const auto range = HeaderField(header, "Content-Range")) {
    std::string_view value = *range;
    const std::size_t slash = value.find('/');
    if (slash != std::string_view::npos) value.remove_prefix(slash + 1);
    size = ToSize(Trim(value));
  }
  if (!allowLength || size.value_or(0) != 0) return size;
  if (const auto length = HeaderField(header, "Content-Length")) {
    if (const auto value = ToSize(*length)) return value;
  }
  return size;
}

std::optional<std::int64_t> THTTPDownloadJob::RangeStart(std::string_view header) {
  const auto range = HeaderField(header, "Content-Range");
  if (!range) return std::nullopt;
  std::string_view value = *range;
  if (!EqualsIgnoringCase(value.substr(0, 5), "bytes")) return std::nullopt;
  value = Trim(value.substr(5));
  return ToSize(value.substr(0, value.find('-')));
}

std::optional<std::string> THTTPDownloadJob::Field(std::string_view header, std::string_view name) {
  return HeaderField(header, name);
}

std::optional<std::int64_t> THTTPDownloadJob::ContentLength(std::string_view header) {
  const auto length = HeaderField(header, "Content-Length");
  if (!length) return std::nullopt;
  const auto value = ToSize(*length);
  if (!value || *value < 0 || *value == kUnreasonableSize) return std::nullopt;
  return value;
}

int THTTPDownloadJob::RecognizeReply(std::string_view statusLine) {
  // "HTTP/1.1 302 FOUND": the code is the three digits after the version, whatever the
  // reason phrase says (it may hold other numbers, or none at all).
  const std::size_t blank = statusLine.find(' ');
  if (blank == std::string_view::npos || blank == 0) return kReplyRetry;
  const std::string_view rest = TrimBlanks(statusLine.substr(blank + 1));
  const std::string_view digits = rest.substr(0, 3);
  if (digits.size() != 3 || (rest.size() > 3 && rest[3] != ' ') ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return kReplyRetry;
  const int code = (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
  static constexpr std::array kKnown = {200, 206, 301, 302, 303, 305, 307, 308, 400,
                                        401, 403, 404, 414, 500, 501, 502, 503, 505};
  return std::find(kKnown.begin(), kKnown.end(), code) != kKnown.end() ? code : kReplyRetry;
}

std::string THTTPDownloadJob::RedirectTarget(std::string_view location, int code,
                                             const TURL& address) {
  if (Trim(location).empty() || code == 305) return std::string(Trim(location));
  return ResolveReference(address, location);
}

int THTTPDownloadJob::HandleReply(int sid, const std::string& header) {
  ResumeSupported = false;
  const std::string_view statusLine = std::string_view(header).substr(0, header.find(kCrLf));
  const int code = RecognizeReply(statusLine);
  switch (code) {
    case 200:
      return AcceptWholeFile(sid, header);
    case 206:
      if (!StartsWhereAsked(sid, header)) return kReplyRetry;
      return AcceptPartialContent(sid, header);
    case 301:
    case 302:
    case 303:
    case 305:
    case 307:
    case 308:
      return Redirect(sid, header, code);
    case 400:
      return RefuseAndStop(400, kBadRequestCaption, kBadRequestText);
    case 401:
      NoteLostBrowserCookies();
      return AskForLogin();
    case 403:
      NoteLostBrowserCookies();
      return RefuseAndStop(403, kUnavailableCaption, kForbiddenText);
    case 404:
      return Unavailable(sid, 404, kUnavailableCaption, kNotFoundText);
    case 414:
      return Unavailable(sid, 414, kUnavailableCaption, kUriTooLongText);
    case 500:
      return Unavailable(sid, 500, kServerErrorCaption, kInternalErrorText);
    case 501:
      return Unavailable(sid, 501, kServerErrorCaption, kNotImplementedText);
    case 502:
      return Unavailable(sid, 502, kGatewayCaption, kBadGatewayText);
    case 503:
      if (RangesServed && OtherSectionConnected(sid)) {
        KeepToConnectedSections(sid);
        return kReplyDropped;
      }
      return Unavailable(sid, 503, kServerErrorCaption, kServiceUnavailableText);
    case 505:
      NoVersion = true;
      return 505;
    default:
      // A range beyond the end of an empty file: its total of 0 says what the file is.
      if (statusLine.find("416") != std::string_view::npos && AnnouncedSize(header, false) == 0)
        return AcceptPartialContent(sid, header);
      // Including 407 and replies without a status line.
      Log("Server reply not recognized, download stopped.");
      StopWithError();
      return kReplyRetry;
  }
}

int THTTPDownloadJob::AcceptWholeFile(int sid, const std::string& header) {
  if (RangesServed && OtherSectionConnected(sid)) {
    // Ranges for one connection, the whole file for the next: more connections bring
    // nothing but the file again. Those that serve ranges go on.
    if (Entry != nullptr) Entry->SetResumeMode(1);
    KeepToConnectedSections(sid);
    return kReplyDropped;
  }
  if (HasRecentProgress()) {
    if (Entry != nullptr) Entry->SetResumeMode(1);
    return kReplyIgnored;
  }
  const std::optional<std::int64_t> announced = AnnouncedSize(header, true);
  const std::int64_t size = announced.value_or(0);
  // Refused before anything is discarded: the partial file stays as it is.
  if (!AcceptSize(size)) return kReplyStopped;
  if (!SettleFileName(header)) return kReplyStopped;
  if (Entry != nullptr) Entry->SetResumeMode(1);
  RangesServed = false;
  DiscardPartFile();
  DeleteAllDSections(sid);
  // The table starts afresh with its first record, which this section now fills from the
  // first byte; its old record may be gone.
  if (THTTPSection* section = Section(sid)) section->FTAIndex = 0;
  FileSize = size;
  KnownEmpty = announced == 0;
  if (Entry != nullptr) Entry->SetSize(FileSize);
  SetOpenEnds(FileSize);
  Redirections = 0;
  if (KnownEmpty) return CompleteEmptyFile();
  return 200;
}

bool THTTPDownloadJob::StartsWhereAsked(int sid, const std::string& header) {
  const THTTPSection* section = Section(sid);
  // An empty file ("bytes */0") brings no byte to put anywhere.
  if (section == nullptr || AnnouncedSize(header, false) == 0) return true;
  const std::optional<std::int64_t> start = RangeStart(header);
  if (start == section->RequestedPosition) return true;
  // Written at the asked position, bytes from elsewhere would corrupt the file unnoticed.
  ResumeSupported = true;
  Log("Reply range starts at " + (start ? std::to_string(*start) : std::string("no position")) +
      ", not at the requested " + std::to_string(section->RequestedPosition) +
      ". SID=" + std::to_string(sid));
  return false;
}

int THTTPDownloadJob::AcceptPartialContent(int sid, const std::string& header) {
  if (!SettleFileName(header)) return kReplyStopped;
  ResumeSupported = true;
  RangesServed = true;
  const bool checkDate = Settings().UseCheckLastModified;
  std::string lastModified;
  if (checkDate) lastModified = HeaderField(header, "Last-Modified").value_or("");

  const std::optional<std::int64_t> announced = AnnouncedSize(header, false);
  const std::int64_t size = announced.value_or(0);
  if (!AcceptSize(size)) return kReplyStopped;
  if (Entry != nullptr) {
    Entry->SetResumeMode(2);
    Entry->SetSize(size);
  }

  if ((FileSize == 0 || size == FileSize) &&
      (!checkDate || LastModified.empty() || LastModified == lastModified)) {
    FileSize = size;
    KnownEmpty = announced == 0;
    LastModified = lastModified;
    Redirections = 0;
    if (KnownEmpty) return CompleteEmptyFile();
    if (ActiveSections == 1) SetOpenEnds(FileSize);
    if (const THTTPSection* section = Section(sid)) AwaitedRange = section->FTAIndex;
    // Ranges are proven: the other sections start now, each for its own part.
    RequestSection();
    return 206;
  }
  FileSize = 0;
  KnownEmpty = false;
  LastModified.clear();
  Log("Restart download. Size or Date changed!!!");
  RequestRestart(true);
  return kReplyRetry;
}

int THTTPDownloadJob::CompleteEmptyFile() {
  // Nothing is to be fetched. Bytes in the partial file are an older file's, not this one's.
  DiscardPartFile();
  if (!CheckComplete(-1)) return kReplyStopped;
  // No connection brings anything more; a kept-alive one would otherwise wait for ever.
  DeleteAllDSections(-1);
  return kReplyComplete;
}

int THTTPDownloadJob::Redirect(int sid, const std::string& header, int code) {
  // A redirection without a "Location" leads nowhere, like an empty one; left alone, the
  // section would wait for ever on a connection that brings nothing.
  const std::string location = HeaderField(header, "Location").value_or("");
  const TURL target(RedirectTarget(location, code, *Address));
  const bool progress = HasRecentProgress();

  if (code == 305) {
    // A server must not choose the proxy that the download goes through (and sees all of).
    Log("Server asked for a proxy (305 Use Proxy): refused, download stopped.");
    StopWithError();
    ShowReplyMessage(kServerErrorCaption, kUseProxyRefusedText, Address->FullURL);
    return code;
  }
  if (target.Valid && Address->Protocol == "https" && target.Protocol != "https") {
    // What TLS protected (the file, a login, cookies) would travel in the clear.
    Log("Redirection from https to an address without TLS refused, download stopped.");
    StopWithError();
    ShowDownloadMessage(kServerErrorCaption, kDowngradeRefusedText, DisplayURL(Address->FullURL),
                        DisplayURL(target.FullURL));
    return code;
  }
  if (target.Valid && !progress && ActiveSections == 1) {
    if (++Redirections > kMaxRedirections) {
      // A server that sends the download round in circles would otherwise keep it busy for
      // ever: every restart begins with a fresh count of attempts.
      Log("Too many redirections, download stopped.");
      StopWithError();
      ShowReplyMessage(kServerErrorCaption, kBadRedirectText, target.FullURL);
      return code;
    }
    FollowRedirection(target, code);
  } else if (progress || ActiveSections != 1) {
    if (THTTPSection* section = Section(sid)) section->RequestDelete();
  } else {
    StopWithError();
    ShowReplyMessage(kServerErrorCaption, kBadRedirectText, target.FullURL);
  }
  return code;
}

std::string THTTPDownloadJob::TargetOfEntry() const {
  const std::string name = Entry != nullptr ? Entry->LocalFileName() : std::string();
  return name.empty() ? TargetPath : name;
}

void THTTPDownloadJob::FollowRedirection(const TURL& target, int code) {
  const bool toFtp = target.Protocol == "ftp";
  if (!toFtp) {
    // The last address's name is proposed; the reply that brings the file settles it. A
    // target without a name of its own keeps the name proposed so far.
    if (Entry != nullptr && !TrimBlanks(target.UrlFileName).empty())
      Entry->SetServerFileName(CleanServerFileName(target.UrlFileName, target.Host));
    TURL next = target;
    // A login belongs to the server it was given for: it follows a redirection within that
    // server (same scheme, host and port), as a relative Location keeps the authority.
    if (!next.UseLogin && Address->UseLogin && SameOrigin(next, *Address)) {
      next.User = Address->User;
      next.Password = Address->Password;
      next.UseLogin = true;
    }
    SetParams(next, Proxy, FileSize, TargetOfEntry());
  } else if (Entry != nullptr) {
    Entry->RestartAfterDelay(target.FullURL);
  }
  Log("Restart download. Server reply code: " + std::to_string(code));
  if (!toFtp) RequestRestart(false);
}

bool THTTPDownloadJob::SettleFileName(const std::string& header) {
  if (Entry == nullptr) return true;
  // Only the first reply of a download names it: a name the list holds already (a resumed
  // download, or another section's reply) stays, and so does a name the user chose.
  if (Entry->LocalFileName().empty()) {
    const std::optional<std::string> value = HeaderField(header, "Content-Disposition");
    const std::optional<std::string> name =
        value ? ContentDispositionFileName(*value) : std::nullopt;
    if (name) {
      Entry->SetServerFileName(CleanServerFileName(*name, Address->Host));
      // A name another download of the list holds stops this one and asks the user.
      if (State != dsDownloading) return false;
    }
  }
  Entry->EnsureFileName();
  FollowEntryFileName();
  return true;
}

void THTTPDownloadJob::FollowEntryFileName() {
  const std::string target = Entry->LocalFileName();
  if (target.empty() || target == TargetPath) return;
  // Nothing was received under the old name yet: the partial file takes the settled one.
  if (PartWriter.IsOpen() || DataEnd > 0 || Downloaded > 0) return;
  Log("File name: " + target);
  TargetPath = target;
  PartFileName = target + ".TVXf";  // as SetParams names it
}

int THTTPDownloadJob::AskForLogin() {
  bool taken = false;
  if (!LoginTried) {
    LoginTried = true;
    try {
      taken = TakeSiteManagerLogin();
    } catch (...) {
      // A site list that cannot be read is as good as none: the user is asked.
    }
  }
  if (!taken) {
    if (Entry != nullptr) Entry->ShowLoginDialog("");
    StopWithError();
  }
  return 401;
}

bool THTTPDownloadJob::TakeSiteManagerLogin() {
  if (Entry == nullptr) return false;
  const std::optional<TSiteLogin> login = Entry->SiteLogin(*Address);
  if (!login) return false;
  Address->User = login->User;
  Address->Password = login->Password;
  Address->UseLogin = true;
  Log("Login of the site manager taken for " + Address->Host);
  RequestRestart(false);
  return true;
}

int THTTPDownloadJob::Unavailable(int sid, int code, int caption, int text) {
  // Another section still receiving means the server is busy, not that the file is gone.
  if (HasRecentProgress()) return kReplyRetry;
  return RefuseAndStop(code, caption, text);
}

int THTTPDownloadJob::RefuseAndStop(int code, int caption, int text) {
  StopWithError();
  ShowReplyMessage(caption, text, Address->FullURL);
  return code;
}

void THTTPDownloadJob::RefuseCertificate(TTLSFailure failure) {
  int text = kUntrustedText;
  switch (failure) {
    case TTLSFailure::Expired:
      text = kExpiredText;
      break;
    case TTLSFailure::OtherName:
      text = kOtherNameText;
      break;
    case TTLSFailure::UnknownIssuer:
      text = kUnknownIssuerText;
      break;
    case TTLSFailure::SelfSigned:
      text = kSelfSignedText;
      break;
    default:
      break;
  }
  Log("Certificate of the server refused, download stopped.");
  RefuseAndStop(0, kCertificateCaption, text);
}

void THTTPDownloadJob::ShowReplyMessage(int caption, int text, const std::string& url) {
  ShowMessage(Text(lsDownloadMessages, caption), 30,
              Text(lsDownloadMessages, text) + "\r\n" + DisplayURL(url));
}
