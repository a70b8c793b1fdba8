/*
 * Parses and answers HTTP requests arriving on the fake network. Received buffers each
 * connection's bytes until a blank line ends a request head, ParseRequest turns that head into a
 * THttpRequestSeen, and Answer records it and sends the Responder's reply, or FileReply's when
 * there is no Responder, one Send per piece. Request bodies are not read: bytes after the head
 * stay buffered as the start of the next request. Head and Chunked are building blocks for
 * responders.
 */
#include "fakes/ScriptedHttpServer.h"

#include <algorithm>
#include <cstdio>

namespace {

// Lowercases ASCII letters only, whatever the locale, so header names stored and looked up both
// match, e.g. "Range" and "range".
std::string Lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return result;
}

// Strips only spaces and tabs, the blanks allowed around a header value.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Received always passes text that contains "\r\n\r\n", so the first "\r\n" is always found and
// removing it never runs past the end.
THttpRequestSeen ParseRequest(const std::string& text) {
  THttpRequestSeen request;
  request.Text = text;
  std::string_view rest = text;
  const std::size_t lineEnd = rest.find("\r\n");
  const std::string_view requestLine = rest.substr(0, lineEnd);
  rest.remove_prefix(lineEnd + 2);

  // With no blank, the whole line becomes Method and Target and Version stay "". Version takes
  // everything after the second blank.
  const std::size_t firstBlank = requestLine.find(' ');
  request.Method = std::string(requestLine.substr(0, firstBlank));
  if (firstBlank != std::string_view::npos) {
    const std::string_view afterMethod = requestLine.substr(firstBlank + 1);
    const std::size_t secondBlank = afterMethod.find(' ');
    request.Target = std::string(afterMethod.substr(0, secondBlank));
    if (secondBlank != std::string_view::npos)
      request.Version = std::string(afterMethod.substr(secondBlank + 1));
  }

  // The empty line that ends the head has no colon and is skipped. A repeated header keeps its
  // last value. Names are lowercased but not trimmed; values are trimmed.
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.Headers[Lower(line.substr(0, colon))] = std::string(TrimBlanks(line.substr(colon + 1)));
  }

  // "bytes=N-" or "bytes=N-M"; anything else is no range this server knows.
  const std::string range = request.Header("range");
  // At most 18 digits, so value * 10 + digit cannot overflow int64. Empty or non-digit input gives
  // -1.
  const auto number = [](std::string_view digits) -> std::int64_t {
    if (digits.empty() || digits.size() > 18 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return -1;
    std::int64_t value = 0;
    for (const char c : digits)
      value = value * 10 + (c - '0');
    return value;
  };
  // "bytes=100-199" gives start 100 and end 199; "bytes=100-" gives end -1 (to the file's end).
  // "bytes=-500" has an empty start, so it is rejected. "bytes=5-3" and "bytes=0-1,5-6" fail the
  // check and leave both fields at -1.
  const std::size_t dash = range.find('-');
  if (range.starts_with("bytes=") && dash != std::string::npos) {
    const std::int64_t start = number(std::string_view(range).substr(6, dash - 6));
    const std::string_view last = std::string_view(range).substr(dash + 1);
    const std::int64_t end = last.empty() ? -1 : number(last);
    if (start >= 0 && (last.empty() || end >= start)) {
      request.RangeStart = start;
      request.RangeLast = end;
    }
  }
  return request;
}

}  // namespace

// Returns "" both for a missing header and for an empty one; Has tells them apart.
std::string THttpRequestSeen::Header(std::string_view name) const {
  const auto found = Headers.find(Lower(name));
  return found == Headers.end() ? std::string() : found->second;
}

bool THttpRequestSeen::Has(std::string_view name) const {
  return Headers.count(Lower(name)) != 0;
}

TScriptedHttpServer::TScriptedHttpServer(TFakePlatform& platform, const std::string& host,
                                         int port) {
  platform.Serve(host, port, *this);
}

// Closes every connection that was ever accepted.
TScriptedHttpServer::~TScriptedHttpServer() {
  for (TFakeConnection* connection : connections_)
    connection->Close();
}

void TScriptedHttpServer::Accepted(TFakeConnection& connection) {
  connections_.push_back(&connection);
}

// Answers at most one request per call: when a read holds two complete heads, the second waits in
// the buffer until more bytes arrive.
void TScriptedHttpServer::Received(TFakeConnection& connection, std::string_view sent) {
  std::string& pending = pending_[&connection];
  pending.append(sent);
  const std::size_t end = pending.find("\r\n\r\n");
  if (end == std::string::npos) return;
  const std::string text = pending.substr(0, end + 4);
  pending.erase(0, end + 4);
  Answer(connection, text);
}

// The request is recorded before the Responder runs, so a responder already finds it at the back
// of Requests. Connection is kept so that a test can send more later when the reply sets Close to
// false.
void TScriptedHttpServer::Answer(TFakeConnection& connection, const std::string& text) {
  THttpRequestSeen request = ParseRequest(text);
  request.Connection = &connection;
  Requests.push_back(request);
  const TReply reply = Responder ? Responder(request) : FileReply(request);
  for (const std::string& piece : reply.Pieces)
    connection.Send(piece);
  if (reply.Close) connection.Close();
}

TScriptedHttpServer::TReply TScriptedHttpServer::FileReply(const THttpRequestSeen& request) const {
  THeaderLines lines;
  if (!LastModified.empty()) lines.emplace_back("Last-Modified", LastModified);
  const auto size = static_cast<std::int64_t>(Body.size());
  if (Ranges && request.RangeStart >= 0 && request.RangeStart < size) {
    const std::int64_t start = request.RangeStart;
    const std::int64_t last =
        request.RangeLast >= 0 ? std::min(request.RangeLast, size - 1) : size - 1;
    lines.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" +
                                            std::to_string(last) + "/" + std::to_string(size));
    lines.emplace_back("Content-Length", std::to_string(last + 1 - start));
    return {
        {Head(Version + " 206 Partial Content", lines) +
         Body.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(last + 1 - start))}};
  }
  if (Ranges && request.RangeStart >= size && size > 0) {
    lines.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return {{Head(Version + " 416 Range Not Satisfiable", lines)}};
  }
  lines.emplace_back("Content-Length", std::to_string(size));
  return {{Head(Version + " 200 OK", lines) + Body}};
}

// For example, ("HTTP/1.1 200 OK", {{"Content-Length","3"}}) gives "HTTP/1.1 200
// OK\r\nContent-Length: 3\r\n\r\n".
std::string TScriptedHttpServer::Head(std::string_view statusLine, const THeaderLines& lines) {
  std::string head(statusLine);
  head += "\r\n";
  for (const auto& [name, value] : lines)
    head += name + ": " + value + "\r\n";
  head += "\r\n";
  return head;
}

// Sizes are in lowercase hex. A 5000-byte body with chunkSize 4096 gives "1000\r\n", 4096 bytes,
// "\r\n388\r\n", 904 bytes, "\r\n0\r\n\r\n". An empty body gives only the final "0\r\n\r\n".
std::string TScriptedHttpServer::Chunked(std::string_view body, std::size_t chunkSize) {
  std::string encoded;
  for (std::size_t at = 0; at < body.size(); at += chunkSize) {
    const std::string_view chunk = body.substr(at, chunkSize);
    char size[32];
    std::snprintf(size, sizeof size, "%zx", chunk.size());
    encoded += size;
    encoded += "\r\n";
    encoded += chunk;
    encoded += "\r\n";
  }
  encoded += "0\r\n\r\n";
  return encoded;
}
