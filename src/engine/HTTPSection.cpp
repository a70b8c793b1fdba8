#include "engine/HTTPSection.h"

#include <algorithm>
#include <exception>

#include "base/Base64.h"
#include "base/Platform.h"
#include "base/Text.h"
#include "engine/HTTPDownloadJob.h"
#include "engine/SectionConnection.h"

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kCrLf = "\r\n";
constexpr TConnectionNames kConnectionNames{
    .Start = "Connection", .Error = "connection", .Socket = "socket"};

bool IsControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

// A header value never carries a line break or another control character: a referrer, host
// or setting from outside must not add lines of its own to the request.
std::string HeaderValue(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (const char c : value)
    if (!IsControl(c)) result += c;
  return result;
}

// The request target goes out as one token: blanks and control characters are escaped, so
// that no address can split the request line or add lines to the request.
std::string RequestLineTarget(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(target.size());
  for (const char c : target) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) {
      result += '%';
      result += kHex[u >> 4];
      result += kHex[u & 15];
    } else {
      result += c;
    }
  }
  return result;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
    if (StartsWithNoCase(text.substr(i), word)) return true;
  return false;
}

// "Transfer-Encoding: chunked" among the header lines (names and values in any case).
bool IsChunked(std::string_view header) {
  constexpr std::string_view kName = "transfer-encoding:";
  while (!header.empty()) {
    const std::size_t end = header.find(kCrLf);
    std::string_view line = header.substr(0, end);
    header.remove_prefix(end == std::string_view::npos ? header.size() : end + kCrLf.size());
    if (!StartsWithNoCase(line, kName)) continue;
    line.remove_prefix(kName.size());
    if (ContainsNoCase(line, "chunked")) return true;
  }
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Reply header and chunked body

THttpHeaderCollector::TStatus THttpHeaderCollector::Add(std::string_view bytes) {
  // The end mark may straddle two reads: look again from just before the new bytes.
  const std::size_t from = buffer_.size() >= 3 ? buffer_.size() - 3 : 0;
  buffer_.append(bytes);
  const std::size_t end = buffer_.find(kHeaderEnd, from);
  if (end == std::string::npos)
    return buffer_.size() > kMaxHeaderSize ? TStatus::TooLong : TStatus::NeedMore;
  if (end > kMaxHeaderSize) return TStatus::TooLong;
  header_ = buffer_.substr(0, end + 1);
  body_ = buffer_.substr(end + kHeaderEnd.size());
  buffer_.clear();
  return TStatus::Complete;
}

void THttpHeaderCollector::Reset() {
  buffer_.clear();
  header_.clear();
  body_.clear();
}

THttpChunkDecoder::TStatus THttpChunkDecoder::Status() const {
  if (state_ == TState::Done) return TStatus::Done;
  if (state_ == TState::Error) return TStatus::Error;
  return TStatus::More;
}

THttpChunkDecoder::TStatus THttpChunkDecoder::Feed(std::string_view input, std::string& output) {
  std::size_t i = 0;
  while (i < input.size() && state_ != TState::Done && state_ != TState::Error) {
    const char c = input[i];
    switch (state_) {
      case TState::Size: {
        const int digit = HexValue(c);
        if (digit >= 0) {
          if (++digits_ > kMaxSizeDigits) {
            state_ = TState::Error;
            break;
          }
          remaining_ = remaining_ * 16 + static_cast<std::uint64_t>(digit);
        } else if (digits_ > 0 && (c == ';' || c == ' ' || c == '\t')) {
          state_ = TState::Extension;
        } else if (digits_ > 0 && c == '\r') {
          state_ = TState::SizeLF;
        } else {
          state_ = TState::Error;
        }
        ++i;
        break;
      }
      case TState::Extension:
        if (c == '\r') state_ = TState::SizeLF;
        ++i;
        break;
      case TState::SizeLF:
        if (c != '\n') {
          state_ = TState::Error;
        } else {
          state_ = remaining_ == 0 ? TState::TrailerStart : TState::Data;
          digits_ = 0;
        }
        ++i;
        break;
      case TState::Data: {
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input.size() - i));
        output.append(input.substr(i, take));
        remaining_ -= take;
        i += take;
        if (remaining_ == 0) state_ = TState::DataCR;
        break;
      }
      case TState::DataCR:
        state_ = c == '\r' ? TState::DataLF : TState::Error;
        ++i;
        break;
      case TState::DataLF:
        state_ = c == '\n' ? TState::Size : TState::Error;
        ++i;
        break;
      case TState::TrailerStart:
        state_ = c == '\r' ? TState::FinalLF : TState::TrailerField;
        ++i;
        break;
      case TState::TrailerField:
        if (c == '\r') state_ = TState::TrailerLF;
        ++i;
        break;
      case TState::TrailerLF:
        state_ = c == '\n' ? TState::TrailerStart : TState::Error;
        ++i;
        break;
      case TState::FinalLF:
        state_ = c == '\n' ? TState::Done : TState::Error;
        ++i;
        break;
      case TState::Done:
      case TState::Error:
        break;
    }
  }
  return Status();
}

// ---------------------------------------------------------------------------------------
// Section

THTTPSection::THTTPSection(THTTPDownloadJob& job) : Job(job) {
  Socket = Platform().CreateClientSocket();
  BindControlSocket(*Socket, Job,
                    {.Connecting = [this] { SocketConnecting(); },
                     .Connect = [this] { SocketConnect(); },
                     .Read = [this] { SocketRead(); },
                     .Disconnect = [this] { SocketDisconnect(); },
                     .Error = [this](int& code) { SocketError(code); },
                     .Detach = [this] { Detach(); }});
  Socket->OnSecure = [this] {
    if (Attached())
      SocketSecure();
    else
      Detach();
  };
}

THTTPSection::~THTTPSection() {
  Job.ReadLimits().Forget(static_cast<TDownloadSection*>(this));
  Socket->ClearHandlers();
  if (Socket->IsOpen()) Socket->Close();
}

void THTTPSection::SetParams(int sid, const TURL& address, const TProxySettings* proxy,
                             int ftaIndex, std::string referer, std::string cookie,
                             std::string userAgent, std::string httpVersion) {
  SID = sid;
  Address = address;
  if (proxy != nullptr)
    Proxy = *proxy;
  else
    Proxy.reset();
  FTAIndex = ftaIndex;
  Referer = std::move(referer);
  Cookie = std::move(cookie);
  UserAgent = std::move(userAgent);
  HTTPVersion = std::move(httpVersion);
  UseProxy = Proxy.has_value() && Proxy->Port != 0 && Proxy->Server.size() >= 2;
  Secure = Address.Protocol == "https";
}

bool THTTPSection::Attached() const {
  return HeldBy(Job);
}

void THTTPSection::Detach() {
  Socket->ClearHandlers();
  if (Socket->IsOpen()) Socket->Close();
}

void THTTPSection::Log(const std::string& line) const {
  Job.Log(line);
}

bool THTTPSection::IsActive() const {
  return Socket->IsOpen();
}

void THTTPSection::Connect() {
  RequestSent = false;
  Reused = false;
  AwaitingNext = false;
  ReplyEnded = false;
  KeepAlive = false;
  BodyLeft = -1;
  HeaderReceived = false;
  DataPhase = false;
  GotData = false;
  ReplyCode = 0;
  TunnelPending = false;
  header_.Reset();
  chunks_.reset();
  if (CloseEarlierSocket(*Socket, Job, SID, kConnectionNames)) {
    // The close scheduled a retry of the old connection; this new one replaces it.
    RetryCountdown = 0;
  }
  Socket->SetTLSCapable(Secure);
  const TConnectTarget target =
      UseProxy ? TConnectTarget{Proxy->Server, Proxy->Server, static_cast<int>(Proxy->Port)}
               : TConnectTarget{Address.Host, SocketHost(Address.Host), Address.Port};
  if (!OpenSectionSocket(*Socket, Job, SID, kConnectionNames, target)) ScheduleRetry();
}

void THTTPSection::RequestDelete() {
  DeleteRequested = true;
  RetryCountdown = 0;
  if (Socket->IsOpen())
    CloseConnection();
  else
    Job.QueueSectionDelete(SID);
}

void THTTPSection::CloseConnection() {
  if (!Socket->IsOpen()) return;
  if (!HeaderReceived && !DataPhase) ReplyCode = kReplyRetry;
  Log("Closing socket SID=" + Sid());
  Socket->Close();
}

void THTTPSection::RetryTick() {
  if (RetryDue(RetryCountdown)) Connect();
}

void THTTPSection::ScheduleRetry() {
  const std::int32_t pause = Job.Settings().AttemptPause;
  RetryCountdown = RetryCountdownAfterFailure(Job, SID, pause);
}

void THTTPSection::CloseSocket() {
  Log("Closing socket SID=" + Sid());
  Socket->Close();
}

// --- Socket events ---------------------------------------------------------------------

void THTTPSection::SocketConnecting() {
  Job.SetSubState(dssConnecting, SID);
  Log("Connecting socket SID=" + Sid());
}

void THTTPSection::SocketConnect() {
  Log("Connection established SID=" + Sid());
  Job.SetSubState(dssSendingRequest, SID);
  if (!Secure)
    SendRequest();
  else if (UseProxy)
    SendTunnelRequest();
  else
    StartTLS();
}

void THTTPSection::StartTLS() {
  const TJobSettings settings = Job.Settings();
  const std::string trustFile = settings.TrustedCertificatesFile;
  Log("Starting TLS with " + SocketHost(Address.Host) + ". SID=" + Sid());
  try {
    Socket->StartTLS(SocketHost(Address.Host), trustFile);
  } catch (const std::exception& error) {
    Log("TLS cannot start. SID=" + Sid() + ". ErrorMessage=" + error.what());
    ReplyCode = kReplyRetry;
    CloseSocket();
  }
}

void THTTPSection::SocketSecure() {
  Log("Secure connection established SID=" + Sid());
  SendRequest();
}

void THTTPSection::SocketRead() {
  Job.NoReplyYet = false;
  ReceivedLength = Socket->ReceiveLength();
  const TReadLimits limits = Job.ReadLimits();
  // Under a speed limit the header too comes in the pieces the limit allows: the first read
  // of a reply may hold much of the body. A proxy's short answer to CONNECT is read whole.
  const bool limited = limits.Limited() && !TunnelPending;
  const std::string text =
      limited ? limits.Read(*Socket, static_cast<TDownloadSection*>(this), [this] { ResumeRead(); })
              : Socket->ReceiveText();
  if (!limited) limits.Charge(static_cast<std::int64_t>(text.size()));
  if (limited && text.empty()) return;
  if (TunnelPending) {
    ParseTunnelReply(text);
  } else if (!HeaderReceived) {
    ParseReply(text);
  } else if (DataPhase && !ReplyEnded) {
    GotData = true;
    WriteBody(text);
  }
  // Otherwise the header was seen but not accepted, or the reply is over: the bytes are
  // dropped.
}

void THTTPSection::ResumeRead() {
  // A refill of the speed limit's bucket: the bytes held back in the socket are due.
  if (Attached() && Socket->IsConnected() && Socket->ReceiveLength() > 0) SocketRead();
}

void THTTPSection::SocketDisconnect() {
  Log("Socket disconnect SID=" + Sid() + ", FTAIndex=" + std::to_string(FTAIndex));
  if (DeleteRequested) {
    Job.QueueSectionDelete(SID);
    return;
  }
  if (AwaitingNext) {
    // The reply was whole; the job's next pass connects anew for what comes next.
    Log("Connection closed after a whole reply. SID=" + Sid());
    return;
  }
  if (Reused && !HeaderReceived && ReplyCode != kReplyRetry) {
    // A server may close a kept connection while the next request is on its way: the
    // connection's end, not a failure of the server.
    Log("Kept connection closed before the reply: connecting anew. SID=" + Sid());
    Connect();
    return;
  }
  if (HeaderReceived && DataPhase) {
    TSectionRange& range = Job.Ranges[FTAIndex];
    // Only a request without an end reads the file to its end when the close ends the body.
    const bool toTheEnd = range.EndPos == kOpenEnd && RequestedEnd == kOpenEnd && BodyEnded();
    if (range.Position == range.EndPos || toTheEnd) {
      Log("Section complete. SID=" + Sid());
      range.EndPos = range.Position;
      Job.CheckComplete(FTAIndex);
      Job.QueueSectionDelete(SID);
    } else {
      Log("Section NOT complete. SID=" + Sid());
      Job.BackOffRange(FTAIndex);
      ScheduleRetry();
    }
    return;
  }
  // No header yet, a reply to retry, or one the job ignored because another section
  // receives: try again later (kReplyIgnored is 0, as before any header).
  if (ReplyCode == kReplyRetry || ReplyCode == 505 || ReplyCode == kReplyIgnored || !HeaderReceived)
    ScheduleRetry();
}

void THTTPSection::SocketError(int& code) {
  Log("Error connection SID=" + Sid() + ", Errorcode=" + std::to_string(code));
  Job.NoReplyYet = false;
  code = 0;
  const TTLSFailure failure = Socket->TLSFailure();
  if (failure != TTLSFailure::None)
    Log("TLS handshake failed: " + Socket->TLSFailureText() + ". SID=" + Sid());
  if (IsCertificateFailure(failure) && !DeleteRequested) {
    // Trying again meets the same certificate: only the user can change what is trusted.
    Job.RefuseCertificate(failure);
    return;
  }
  // The socket is closed without a disconnect event, so a deletion must be queued here.
  if (DeleteRequested) {
    Job.QueueSectionDelete(SID);
  } else if (Reused && !HeaderReceived) {
    // A kept connection the server had closed meanwhile: the next pass connects anew, and
    // no attempt is counted.
    Log("Kept connection failed before the reply: connecting anew. SID=" + Sid());
    RetryCountdown = 1;
  } else {
    ScheduleRetry();
  }
}

// --- Request ---------------------------------------------------------------------------

std::string THTTPSection::RequestTarget() const {
  // Inside a tunnel the server itself reads the request.
  const bool proxyForm = UseProxy && !Secure;
  return RequestLineTarget(proxyForm ? URLWithoutLogin(Address.FullURL) : Address.Path);
}

std::string THTTPSection::AutoReferer() const {
  // The folder of the address, never its login.
  std::string folder = URLWithoutLogin(Address.FullURL);
  while (!folder.empty() && folder.back() != '/')
    folder.pop_back();
  return folder;
}

std::string THTTPSection::HostField() const {
  // The port belongs in the Host header unless it is the scheme's own: servers and
  // frameworks build absolute addresses (redirections among them) from this header.
  if (Address.Port == DefaultPort(Address.Protocol)) return Address.Host;
  return Address.Host + ":" + std::to_string(Address.Port);
}

std::string THTTPSection::BuildRequest() const {
  std::string request = "GET " + RequestTarget() + " " + HeaderValue(HTTPVersion) + "\r\n";
  if (!UserAgent.empty()) request += "User-Agent: " + HeaderValue(UserAgent) + "\r\n";
  if (!Cookie.empty()) request += "Cookie: " + HeaderValue(Cookie) + "\r\n";
  request += "Accept: */*\r\n";
  // A page read over TLS is not named to a server the request reaches in the clear.
  if (const std::string referer = RefererOf(Referer == "auto" ? AutoReferer() : Referer);
      !referer.empty() &&
      (Address.Protocol == "https" || !EqualsIgnoringCase(referer.substr(0, 6), "https:")))
    request += "Referer: " + HeaderValue(referer) + "\r\n";
  request +=
      "Range: bytes=" + std::to_string(Job.Ranges[FTAIndex].Position) + "-" + RangeLast() + "\r\n";
  request += "Host: " + HeaderValue(HostField()) + "\r\n";
  if (!Address.User.empty())
    request +=
        "Authorization: Basic " + EncodeBase64(Address.User + ":" + Address.Password) + "\r\n";
  // Inside a tunnel the proxy sees nothing of the request: its login went with "CONNECT",
  // and the server must not get it.
  if (UseProxy && !Secure && !Proxy->User.empty())
    request +=
        "Proxy-Authorization: Basic " + EncodeBase64(Proxy->User + ":" + Proxy->Password) + "\r\n";
  request += "\r\n";
  return request;
}

std::string THTTPSection::BuildTunnelRequest() const {
  const std::string authority = HeaderValue(Address.Host) + ":" + std::to_string(Address.Port);
  std::string request = "CONNECT " + RequestLineTarget(authority) + " HTTP/1.1\r\n";
  request += "Host: " + authority + "\r\n";
  if (!UserAgent.empty()) request += "User-Agent: " + HeaderValue(UserAgent) + "\r\n";
  if (!Proxy->User.empty())
    request +=
        "Proxy-Authorization: Basic " + EncodeBase64(Proxy->User + ":" + Proxy->Password) + "\r\n";
  request += "\r\n";
  return request;
}

void THTTPSection::SendTunnelRequest() {
  TunnelPending = true;
  header_.Reset();
  const std::string request = BuildTunnelRequest();
  if (Socket->IsConnected()) Socket->SendText(request);
  Log("<" + Sid() + "--:");
  Log(LoggedRequest(request));
}

namespace {

// The status of a reply's first line ("HTTP/1.1 200 Connection established"); 0 when it has
// none.
int StatusCode(std::string_view header) {
  const std::string_view line = header.substr(0, header.find(kCrLf));
  const std::size_t blank = line.find(' ');
  if (!line.starts_with("HTTP/") || blank == std::string_view::npos) return 0;
  const std::string_view digits = line.substr(blank + 1, 3);
  if (digits.size() != 3) return 0;
  return ParseInt32(digits, {.Minus = false}).value_or(0);
}

}  // namespace

void THTTPSection::ParseTunnelReply(std::string_view text) {
  switch (header_.Add(text)) {
    case THttpHeaderCollector::TStatus::NeedMore:
      return;
    case THttpHeaderCollector::TStatus::TooLong:
      header_.Reset();
      Log("Proxy reply longer than " + std::to_string(THttpHeaderCollector::kMaxHeaderSize) +
          " bytes. SID=" + Sid());
      TunnelPending = false;
      ReplyCode = kReplyRetry;
      CloseSocket();
      return;
    case THttpHeaderCollector::TStatus::Complete:
      break;
  }
  const std::string header = header_.Header();
  const std::string extra = header_.Body();
  header_.Reset();
  TunnelPending = false;
  Log("--" + Sid() + ">:");
  Log(header);
  const int status = StatusCode(header);
  if (status >= 200 && status < 300) {
    if (!extra.empty()) {
      // The server's first bytes come only after the handshake this side starts.
      Log("Proxy sent data into a tunnel not yet secured. SID=" + Sid());
      ReplyCode = kReplyRetry;
      CloseSocket();
      return;
    }
    StartTLS();
    return;
  }
  // The proxy's refusal is judged like any reply (a server it cannot reach, a request it
  // forbids), but never as the file or as a redirection: what comes with it is the proxy's.
  const int code = THTTPDownloadJob::RecognizeReply(header.substr(0, header.find(kCrLf)));
  if (code == 200 || code == 206 || (code >= 300 && code < 400)) {
    Log("Proxy reply to CONNECT not recognized. SID=" + Sid());
    ReplyCode = kReplyRetry;
    CloseSocket();
    return;
  }
  TakeReply(header, "");
}

std::string THTTPSection::LoggedRequest(std::string_view request) {
  // Credentials and cookies open accounts: the log, which users save and pass on, shows
  // neither.
  static constexpr std::string_view kSecretLines[] = {"Authorization: Basic ",
                                                      "Proxy-Authorization: Basic ", "Cookie: "};
  std::string logged;
  while (!request.empty()) {
    const std::size_t end = request.find(kCrLf);
    const std::string_view line = request.substr(0, end);
    const auto secret = std::find_if(std::begin(kSecretLines), std::end(kSecretLines),
                                     [line](std::string_view p) { return line.starts_with(p); });
    if (secret != std::end(kSecretLines)) {
      logged += *secret;
      logged += kHiddenSecret;
    } else {
      logged += line;
    }
    if (end == std::string_view::npos) break;
    logged += kCrLf;
    request.remove_prefix(end + kCrLf.size());
  }
  return logged;
}

std::int64_t THTTPSection::RequestEnd() const {
  const TSectionRange& r = Job.Ranges[FTAIndex];
  // Until a reply proves ranges, the size may be unknown and the other sections wait for
  // that reply: a request without an end would bring bytes that their ranges claim, and
  // closing it would drop what the server has on its way. The probe's 206 gives the size,
  // and its section goes on with the rest of its part on the same connection.
  if (!Job.RangesServed && Job.MoreSectionsAllowed() && r.Position < r.EndPos &&
      r.Position <= kOpenEnd - kProbeSize)
    return std::min(r.EndPos, r.Position + kProbeSize);
  return r.EndPos;
}

std::string THTTPSection::RangeLast() const {
  // A known end bounds the request: the server sends no byte that another section fetches.
  const TSectionRange& r = Job.Ranges[FTAIndex];
  const std::int64_t end = RequestEnd();
  if (end == kOpenEnd || end <= r.Position) return "";
  return std::to_string(end - 1);
}

std::int64_t THTTPSection::InFlightEnd() const {
  if (!Socket->IsOpen() || !RequestSent || AwaitingNext || ReplyEnded) return 0;
  const std::int64_t position = Job.Ranges[FTAIndex].Position;
  const std::int64_t ahead =
      position > kOpenEnd - kInFlightAllowance ? kOpenEnd : position + kInFlightAllowance;
  return std::min(RequestedEnd, ahead);
}

void THTTPSection::RangeCut() {
  if (!Socket->IsOpen() || !RequestSent) return;
  const std::int64_t end = Job.Ranges[FTAIndex].EndPos;
  if (RequestedEnd != kOpenEnd && RequestedEnd <= end) return;
  // The plan cut no closer than what may be on its way (InFlightEnd): the bytes up to the
  // new end are read on this connection, which closes there. Closing now would drop them
  // all and fetch them again.
  Log("Range now ends at " + std::to_string(end) + ": the connection ends there. SID=" + Sid());
}

void THTTPSection::ContinueOnConnection() {
  // A reconnection meanwhile (after a wake-up) has asked already.
  if (!AwaitingNext || DeleteRequested) return;
  AwaitingNext = false;
  if (KeepAlive && ReplyEnded && Socket->IsConnected()) {
    Log("Next request on the same connection. SID=" + Sid());
    Reused = true;
    SendRequest();
    return;
  }
  Log("Connecting anew for the next request. SID=" + Sid());
  Connect();
}

void THTTPSection::SendRequest() {
  HeaderReceived = false;
  DataPhase = false;
  ReplyEnded = false;
  KeepAlive = false;
  BodyLeft = -1;
  ReplyCode = 0;
  header_.Reset();
  chunks_.reset();
  const std::string request = BuildRequest();
  RequestedPosition = Job.Ranges[FTAIndex].Position;
  RequestedEnd = RangeLast().empty() ? kOpenEnd : RequestEnd();
  RequestSent = true;
  if (Socket->IsConnected()) Socket->SendText(request);
  Log("<" + Sid() + "--:");
  Log(LoggedRequest(request));
}

// --- Reply -----------------------------------------------------------------------------

void THTTPSection::ParseReply(std::string_view text) {
  ReplyCode = 0;
  switch (header_.Add(text)) {
    case THttpHeaderCollector::TStatus::NeedMore:
      return;
    case THttpHeaderCollector::TStatus::TooLong:
      header_.Reset();
      Log("Reply header longer than " + std::to_string(THttpHeaderCollector::kMaxHeaderSize) +
          " bytes. SID=" + Sid());
      ReplyCode = kReplyRetry;
      Log("Header not recognized or 505 SID=" + Sid());
      Socket->Close();
      return;
    case THttpHeaderCollector::TStatus::Complete:
      break;
  }
  const std::string header = header_.Header();
  const std::string body = header_.Body();
  header_.Reset();
  Log("--" + Sid() + ">:");
  Log(header);
  TakeReply(header, body);
}

void THTTPSection::TakeReply(const std::string& header, const std::string& body) {
  HeaderReceived = true;
  ReplyCode = Job.HandleReply(SID, header);
  if (ReplyCode == 200 || ReplyCode == 206) {
    DataPhase = true;
    // The server serves: a busy reply to another section is no reason to give up.
    GotData = true;
    if (IsChunked(header)) chunks_.emplace();
    BodyLeft = chunks_ ? -1 : THTTPDownloadJob::ContentLength(header).value_or(-1);
    KeepAlive = KeepsConnection(header);
    // The whole file comes, whatever the request asked for.
    if (ReplyCode == 200) RequestedEnd = kOpenEnd;
    WriteBody(body);
    try {
      Job.SetSubState(dssReceiving, SID);
    } catch (...) {
      // Only a report to the entry; the download goes on without it.
    }
  } else if (ReplyCode == kReplyRetry || ReplyCode == 505) {
    if (ReplyCode == 505) HTTPVersion.clear();
    Log("Header not recognized or 505 SID=" + Sid());
    Socket->Close();
  } else if (ReplyCode == kReplyIgnored) {
    // The server sends the whole file while other sections fill their ranges: this
    // connection brings nothing, and its retry finds out whether that is still so.
    Log("Reply ignored, other sections are receiving. SID=" + Sid());
    Socket->Close();
  }
  // Any other code: the job has acted, and left the connection as it wanted it.
}

std::string_view THTTPSection::ClipToRange(std::string_view bytes) const {
  const TSectionRange& range = Job.Ranges[FTAIndex];
  if (range.EndPos <= 0 || range.EndPos == kOpenEnd) return bytes;
  const std::int64_t room =
      std::max<std::int64_t>(static_cast<std::int64_t>(range.EndPos) - range.Position, 0);
  return bytes.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(
                             room, static_cast<std::int64_t>(bytes.size()))));
}

bool THTTPSection::BodyEnded() const {
  // Without the chunked coding the server ends the body by closing the connection.
  return !chunks_ || chunks_->Status() == THttpChunkDecoder::TStatus::Done;
}

bool THTTPSection::KeepsConnection(std::string_view header) const {
  // HTTP/1.1 at both ends keeps the connection unless the server says otherwise; the next
  // reply can start only where this one's body is known to end.
  if (HTTPVersion != "HTTP/1.1" || !header.starts_with("HTTP/1.1 ")) return false;
  if (!chunks_ && BodyLeft < 0) return false;
  const std::optional<std::string> connection = THTTPDownloadJob::Field(header, "Connection");
  return !connection || !ContainsNoCase(*connection, "close");
}

void THTTPSection::EndOfReply() {
  ReplyEnded = true;
  TSectionRange& range = Job.Ranges[FTAIndex];
  // A request without an end has read the file to its end.
  if (range.EndPos == kOpenEnd && RequestedEnd == kOpenEnd) range.EndPos = range.Position;
  if (range.Position == range.EndPos) {
    Log("Section complete. SID=" + Sid());
    if (Job.CheckComplete(FTAIndex) || Job.State != dsDownloading) {
      RequestDelete();
      return;
    }
  } else if (range.Position == RequestedPosition) {
    // A whole reply without a byte of the range: asking again at once would repeat it
    // without end, so it counts as a failed attempt.
    Log("Reply brought no byte of the range. SID=" + Sid());
    ReplyCode = kReplyRetry;
    CloseSocket();
    return;
  }
  // The rest of the range, or the next one the job plans, is asked for once this event is
  // over: a range proven by this very reply is split among the new sections first.
  AwaitingNext = true;
  Job.QueueNextRequest(SID);
  if (!KeepAlive) CloseSocket();
}

void THTTPSection::WriteBody(std::string_view bytes) {
  std::string decoded;
  std::string_view data = bytes;
  if (chunks_) {
    chunks_->Feed(bytes, decoded);
    data = decoded;
  } else if (BodyLeft >= 0) {
    // Bytes after the body belong to no reply this side asked for.
    data = data.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(
                              BodyLeft, static_cast<std::int64_t>(data.size()))));
    BodyLeft -= static_cast<std::int64_t>(data.size());
  }
  const bool complete = Job.WriteData(FTAIndex, ClipToRange(data), UseProxy);
  if (!Attached() || !Socket->IsOpen()) return;
  if (chunks_ && chunks_->Status() == THttpChunkDecoder::TStatus::Error) {
    // What came before the damage is written; the rest is fetched again.
    Log("Chunked body not recognized. SID=" + Sid());
    DataPhase = false;
    ReplyCode = kReplyRetry;
    CloseSocket();
    return;
  }
  if (chunks_ ? BodyEnded() : BodyLeft == 0) {
    EndOfReply();
    return;
  }
  // The range is full while the reply goes on (its end was cut): what the server has sent
  // beyond it is dropped with the connection.
  if (complete) CloseSocket();
}
