#pragma once

// A scripted HTTP server on the in-memory network of TFakePlatform. By default it serves one
// file the way a plain web server does (206 with "Content-Range" for a "Range" request, 200
// otherwise); a test replaces that per request with a responder, which may split the reply
// anywhere (each piece arrives as its own read) and keep the connection open to send more
// later. Every request is recorded.
//
//   TScriptedHttpServer server(platform, "files.example", 80);
//   server.Body = "0123456789";
//   server.Responder = [&](const THttpRequestSeen& request) {
//     return TScriptedHttpServer::TReply{{"HTTP/1.0 404 Not Found\r\n", "\r\n"}};
//   };

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/FakePlatform.h"

// One request as the server received it.
struct THttpRequestSeen {
  std::string Text;  // request line and header lines, with the empty line that ends them
  std::string Method;
  std::string Target;
  std::string Version;  // "" when the request line ends right after the target
  std::map<std::string, std::string> Headers;  // names in lower case
  std::int64_t RangeStart = -1;                // "Range: bytes=N-" or "bytes=N-M", else -1
  std::int64_t RangeLast = -1;                 // M of "bytes=N-M", else -1
  TFakeConnection* Connection = nullptr;       // owned by the network

  // The value of a header line (name in any case), "" when there is none.
  std::string Header(std::string_view name) const;
  bool Has(std::string_view name) const;
};

class TScriptedHttpServer : public TFakePeer {
 public:
  // What one request gets: the pieces, each delivered as its own read, and then a close
  // unless Close is false (the test may send more on the request's connection later).
  struct TReply {
    std::vector<std::string> Pieces;
    bool Close = true;
  };
  using TResponder = std::function<TReply(const THttpRequestSeen& request)>;
  using THeaderLines = std::vector<std::pair<std::string, std::string>>;

  // Serves host:port of the platform's network from now on.
  TScriptedHttpServer(TFakePlatform& platform, const std::string& host, int port);
  // Closes its connections, so that a client closing later does not call a server that is
  // gone.
  ~TScriptedHttpServer() override;
  TScriptedHttpServer(const TScriptedHttpServer&) = delete;
  TScriptedHttpServer& operator=(const TScriptedHttpServer&) = delete;

  // The file of the default reply.
  std::string Body;
  bool Ranges = true;        // answer "Range" with 206; otherwise always 200 with the whole file
  std::string LastModified;  // sent as "Last-Modified" when not empty
  std::string Version = "HTTP/1.1";
  // Replaces the default reply when set.
  TResponder Responder;

  std::vector<THttpRequestSeen> Requests;

  // The default reply to a request.
  TReply FileReply(const THttpRequestSeen& request) const;
  // A status line, header lines and the empty line that ends them.
  static std::string Head(std::string_view statusLine, const THeaderLines& lines = {});
  // A body in the chunked transfer coding, in chunks of at most chunkSize bytes.
  static std::string Chunked(std::string_view body, std::size_t chunkSize);

 private:
  void Accepted(TFakeConnection& connection) override;
  void Received(TFakeConnection& connection, std::string_view sent) override;
  void Answer(TFakeConnection& connection, const std::string& text);

  std::vector<TFakeConnection*> connections_;  // owned by the network
  std::map<TFakeConnection*, std::string> pending_;
};
