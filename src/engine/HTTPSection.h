#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/ClientSocket.h"
#include "engine/DownloadJob.h"
#include "engine/ProxySettings.h"
#include "engine/URL.h"

class THTTPDownloadJob;

// Gathers the reply header of one connection over as many reads as the network splits it
// into, up to the CR LF CR LF that ends it. A header larger than kMaxHeaderSize is not a
// header this program can recognise.
class THttpHeaderCollector {
 public:
  enum class TStatus { NeedMore, Complete, TooLong };
  static constexpr std::size_t kMaxHeaderSize = 64 * 1024;

  TStatus Add(std::string_view bytes);
  // After Complete: the header up to and including the CR of its CR LF CR LF, and the bytes
  // that came after that in the same reads.
  const std::string& Header() const { return header_; }
  const std::string& Body() const { return body_; }
  void Reset();

 private:
  std::string buffer_;
  std::string header_;
  std::string body_;
};

// Decodes a body in the chunked transfer coding, fed in pieces of any size; only the data of
// the chunks comes out, never their framing. Extensions and trailer fields are skipped.
class THttpChunkDecoder {
 public:
  enum class TStatus { More, Done, Error };
  // Larger chunk sizes are no chunk size a file of this program could hold.
  static constexpr std::size_t kMaxSizeDigits = 15;

  // Appends the data bytes found in `input` to `output`. After Done or Error further input
  // is ignored.
  TStatus Feed(std::string_view input, std::string& output);
  TStatus Status() const;

 private:
  enum class TState {
    Size,
    Extension,
    SizeLF,
    Data,
    DataCR,
    DataLF,
    TrailerStart,
    TrailerField,
    TrailerLF,
    FinalLF,
    Done,
    Error
  };
  TState state_ = TState::Size;
  std::uint64_t remaining_ = 0;
  std::size_t digits_ = 0;
};

// One HTTP connection that fetches one range of the job's file: it connects (directly or
// through an HTTP proxy), sends one GET with a "Range" header, hands the reply header to the
// job for a decision and writes the body into the partial file. A connection that breaks
// before its range is full is retried after the settings' pause.
//
// An "https" address speaks TLS before the request: directly after the connect, or through
// a proxy inside a tunnel the proxy opens on "CONNECT", and the request is then the one a
// server gets directly. A certificate that fails its check ends the download (the job says
// why); a handshake that breaks is one more failed attempt.
class THTTPSection : public TDownloadSection {
 public:
  explicit THTTPSection(THTTPDownloadJob& job);
  ~THTTPSection() override;
  THTTPSection(const THTTPSection&) = delete;
  THTTPSection& operator=(const THTTPSection&) = delete;

  // `proxy` is copied; null (or one without a usable server) means a direct connection.
  void SetParams(int sid, const TURL& address, const TProxySettings* proxy, int ftaIndex,
                 std::string referer, std::string cookie, std::string userAgent,
                 std::string httpVersion);

  void Connect() override;
  bool IsActive() const override;
  void RequestDelete() override;
  void RetryTick() override;
  bool Waiting() const override { return RetryCountdown > 0 || DeleteRequested || AwaitingNext; }
  void ReconnectNow() override {
    if (!DeleteRequested) Connect();
  }
  void DropConnection() override { CloseConnection(); }
  void RangeCut() override;
  std::int64_t InFlightEnd() const override;
  void ContinueOnConnection() override;
  void CloseConnection();

  // The request for the record's current position, and the same text as the log shows it.
  std::string BuildRequest() const;
  // The Host header's value: the host, and the port when it is not the scheme's own.
  std::string HostField() const;
  // The request that asks the proxy for a tunnel to the server.
  std::string BuildTunnelRequest() const;
  static std::string LoggedRequest(std::string_view request);

  // Fields, in the order of the section's data model (SID, FTAIndex and GotData are the
  // base's).
  THTTPDownloadJob& Job;  // not owned
  std::unique_ptr<TClientSocket> Socket;
  bool UseProxy = false;
  std::int32_t RetryCountdown = 0;
  std::int32_t ReplyCode = 0;
  // The job's address and proxy as they were when the section got its parameters. Copies,
  // because a redirection replaces the job's own while this section is still closing.
  TURL Address{""};
  std::string HTTPVersion;
  std::string UserAgent;
  std::string Cookie;
  std::string Referer;
  std::optional<TProxySettings> Proxy;
  std::int32_t ReceivedLength = 0;
  bool HeaderReceived = false;
  bool DataPhase = false;
  bool DeleteRequested = false;
  // The position the last request asked for; a partial reply must start there.
  std::int64_t RequestedPosition = 0;
  // The end the last request asked for (exclusive), kOpenEnd when it named none.
  std::int64_t RequestedEnd = kOpenEnd;
  bool RequestSent = false;
  // Body bytes of the reply still to come by its Content-Length; -1 when it names none.
  std::int64_t BodyLeft = -1;
  // The reply leaves the connection open for the next request (HTTP/1.1, no
  // "Connection: close", a body whose end is known).
  bool KeepAlive = false;
  // The last reply was read whole: a close now is the server's ordinary end, no failure.
  bool ReplyEnded = false;
  // The section waits for the job to say what it asks for next (QueueNextRequest).
  bool AwaitingNext = false;
  // The request went on a connection an earlier reply had used.
  bool Reused = false;
  // The address is "https": the request goes inside TLS.
  bool Secure = false;
  // The proxy's answer to "CONNECT" is awaited.
  bool TunnelPending = false;

 private:
  void SocketConnecting();
  void SocketConnect();
  void SocketRead();
  void ResumeRead();
  void SocketDisconnect();
  void SocketError(int& code);
  void SocketSecure();

  void StartTLS();
  void SendTunnelRequest();
  void ParseTunnelReply(std::string_view text);
  void SendRequest();
  void ParseReply(std::string_view text);
  // Acts on a whole reply header and the body bytes that came with it.
  void TakeReply(const std::string& header, const std::string& body);
  void WriteBody(std::string_view bytes);
  // The reply's body is read whole: the connection goes on with the next request or ends.
  void EndOfReply();
  // The reply (whose header is `header`) leaves the connection open for another request.
  bool KeepsConnection(std::string_view header) const;
  // A bounded request, before any reply proved that ranges are served, asks for this much:
  // enough to keep the connection busy while the other sections connect, small enough that
  // its continuation, asked for on the same connection, costs one round trip.
  static constexpr std::int64_t kProbeSize = 256 * 1024;
  // The end (exclusive) the next request asks for; kOpenEnd for none.
  std::int64_t RequestEnd() const;
  // Body bytes beyond the end of the range belong to other ranges (or to no file at all).
  std::string_view ClipToRange(std::string_view bytes) const;
  bool BodyEnded() const;
  void ScheduleRetry();
  void CloseSocket();
  void Log(const std::string& line) const;
  std::string Sid() const { return std::to_string(SID); }
  std::string RequestTarget() const;
  // The last byte of the range for the Range header, "" while the end is not known.
  std::string RangeLast() const;
  std::string AutoReferer() const;

  // A section the job has let go of may still hear from its socket until it is freed.
  bool Attached() const;
  void Detach();

  THttpHeaderCollector header_;
  std::optional<THttpChunkDecoder> chunks_;
};
