/*
 * Writes, and reads back, the short text that carries a browser's User-Agent and cookies with one
 * download address between processes. FormatBrowserContext writes a header line, the address, an
 * optional User-Agent line, a blank line and then cookie lines. ParseBrowserContext reads them in
 * that same order and hands everything after the blank line to ParseCookies. A cookie is written
 * only when its line reads back as the same cookie, so both sides see the same cookies.
 */
#include "engine/BrowserContext.h"

#include <algorithm>

namespace {

constexpr std::string_view kFirstLine = "TVX-BrowserContext 1";
constexpr std::string_view kURLKey = "URL ";
constexpr std::string_view kUserAgentKey = "User-Agent ";

bool Printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Only bytes 0x20 to 0x7E pass, so tabs, line breaks, DEL and all non-ASCII bytes are refused.
    return u >= 0x20 && u < 0x7F;
  });
}

std::string Flag(bool value) {
  return value ? "TRUE" : "FALSE";
}

std::string CookieLine(const TCookie& c) {
  // The seven tab-separated fields of a Netscape cookies line, in the order ParseLine expects
  // them.
  return c.Domain + "\t" + Flag(c.IncludeSubdomains) + "\t" + c.Path + "\t" + Flag(c.Secure) +
         "\t" + std::to_string(c.Expires) + "\t" + c.Name + "\t" + c.Value + "\n";
}

bool SameCookie(const TCookie& a, const TCookie& b) {
  return a.Domain == b.Domain && a.IncludeSubdomains == b.IncludeSubdomains && a.Path == b.Path &&
         a.Secure == b.Secure && a.Expires == b.Expires && a.Name == b.Name && a.Value == b.Value;
}

// A cookie whose line reads back as itself: no tab, line break or other field separator
// inside a field, and nothing the cookie rules refuse.
bool Travels(const TCookie& cookie, const std::string& line) {
  // To ParseLine, a domain starting with '#' reads as a comment line or as an HttpOnly mark, so
  // such a cookie is refused before any round trip.
  if (cookie.Domain.starts_with('#')) return false;
  const std::vector<TCookie> back = ParseCookies(line);
  // The round trip catches each field separator or refused character. For example, a value holding
  // a tab splits the line into eight fields and reads back as no cookie.
  return back.size() == 1 && SameCookie(back[0], cookie);
}

std::string_view TakeLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  // A last line without '\n' takes the rest of the text; empty text gives an empty line and stays
  // empty.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

}  // namespace

bool IsSendableUserAgent(std::string_view text) {
  return !text.empty() && text.size() <= kMaxUserAgentLength && Printable(text);
}

std::string FormatBrowserContext(std::string_view url, const TBrowserContext& context) {
  std::string text(kFirstLine);
  text += "\n";
  text += kURLKey;
  text += url;
  text += "\n";
  if (IsSendableUserAgent(context.UserAgent)) {
    text += kUserAgentKey;
    text += context.UserAgent;
    text += "\n";
  }
  // The blank line ends the header even when no cookies follow, because the parser insists on it.
  text += "\n";
  for (const TCookie& cookie : context.Cookies) {
    const std::string line = CookieLine(cookie);
    if (Travels(cookie, line)) text += line;
  }
  return text;
}

std::optional<THandedContext> ParseBrowserContext(std::string_view text) {
  // The size is checked before any line is read.
  if (text.size() > kMaxBrowserContextBytes) return std::nullopt;
  // Lines must end in "\n" alone: a text with "\r\n" fails here, as the first line keeps its '\r'.
  if (TakeLine(text) != kFirstLine) return std::nullopt;
  const std::string_view urlLine = TakeLine(text);
  if (!urlLine.starts_with(kURLKey)) return std::nullopt;
  THandedContext handed;
  handed.URL = std::string(urlLine.substr(kURLKey.size()));
  if (handed.URL.empty() || !Printable(handed.URL)) return std::nullopt;
  std::string_view line = TakeLine(text);
  if (line.starts_with(kUserAgentKey)) {
    const std::string_view agent = line.substr(kUserAgentKey.size());
    if (!IsSendableUserAgent(agent)) return std::nullopt;
    handed.Context.UserAgent = std::string(agent);
    line = TakeLine(text);
  }
  // After the optional User-Agent, anything but the blank line refuses the whole text rather than
  // being skipped.
  if (!line.empty()) return std::nullopt;
  // Unlike the header, bad cookie lines do not refuse the text; ParseCookies drops them one by
  // one.
  handed.Context.Cookies = ParseCookies(text);
  return handed;
}
