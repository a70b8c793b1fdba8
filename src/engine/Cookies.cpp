/*
 * Reads cookie text in Netscape format and picks the cookies to send with one request.
 * ParseCookies cuts the text into lines and passes each to ParseLine. ParseLine keeps only
 * well-formed lines whose name and value cannot break a Cookie header. ReadCookieFile reads a
 * whole file the same way after checking that it exists and how large it is, and reports why it
 * read nothing. CookieMatches tests one cookie against the host, path, channel and time of a
 * request. CookieHeader joins the matching ones, longest path first, into "name=value;
 * name=value".
 */
#include "engine/Cookies.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "base/Text.h"

namespace {

// Lines with this prefix are cookies marked HttpOnly: the prefix is dropped and the rest is read
// as usual, while any other '#' line is a comment.
constexpr std::string_view kHttpOnlyMark = "#HttpOnly_";

std::optional<bool> ParseFlag(std::string_view text) {
  // Case does not matter: "TRUE", "True" and "true" all read as true.
  const std::string lower = LowerCase(text);
  if (lower == "true") return true;
  if (lower == "false") return false;
  return std::nullopt;
}

// Decimal seconds; anything else (a sign, a blank, a number beyond any date) is no expiry.
std::optional<std::int64_t> ParseExpiry(std::string_view text) {
  // Limiting the expiry to 18 digits keeps every number within a signed 64-bit value before
  // ParseInt64 sees it.
  if (text.size() > 18) return std::nullopt;
  return ParseInt64(text, {.Minus = false});
}

// A name or value that holds a control character, or a ";" that would start another cookie,
// could smuggle text into the request: such a cookie is not sent at all.
bool SafeInHeader(std::string_view text, bool isName) {
  return std::none_of(text.begin(), text.end(), [isName](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Names also refuse '=' and ' ', which would move the split of "name=value"; values may hold
    // both.
    return u < 0x20 || u == 0x7F || c == ';' || (isName && (c == '=' || c == ' '));
  });
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t tab = line.find('\t');
    // Each tab starts a new field, so "a\t\tb" gives three fields, the middle one empty, and a
    // line with no tab gives one field.
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return fields;
}

std::optional<TCookie> ParseLine(std::string_view line) {
  if (line.starts_with(kHttpOnlyMark)) {
    line.remove_prefix(kHttpOnlyMark.size());
  } else if (line.starts_with("#")) {
    return std::nullopt;
  }
  const std::vector<std::string_view> fields = SplitTabs(line);
  // The fields are domain, subdomain flag, path, secure flag, expiry, name and value. An empty
  // path or value is allowed, but an empty domain or name is not.
  if (fields.size() != 7) return std::nullopt;
  const auto subdomains = ParseFlag(fields[1]);
  const auto secure = ParseFlag(fields[3]);
  const auto expires = ParseExpiry(fields[4]);
  if (fields[0].empty() || !subdomains || !secure || !expires || fields[5].empty() ||
      !SafeInHeader(fields[5], true) || !SafeInHeader(fields[6], false))
    return std::nullopt;
  TCookie cookie;
  cookie.Domain = std::string(fields[0]);
  cookie.IncludeSubdomains = *subdomains;
  cookie.Path = std::string(fields[2]);
  cookie.Secure = *secure;
  cookie.Expires = *expires;
  cookie.Name = std::string(fields[5]);
  cookie.Value = std::string(fields[6]);
  return cookie;
}

bool DomainMatches(std::string_view domain, bool includeSubdomains, std::string_view host) {
  std::string cookieDomain = LowerCase(domain);
  // A leading '.' on the domain serves subdomains whatever the flag says.
  if (cookieDomain.starts_with('.')) {
    cookieDomain.erase(0, 1);
    includeSubdomains = true;
  }
  std::string requestHost = LowerCase(host);
  // "example.com." names the same host as "example.com".
  if (requestHost.ends_with('.')) requestHost.pop_back();
  if (cookieDomain.empty() || requestHost.empty()) return false;
  if (requestHost == cookieDomain) return true;
  return includeSubdomains && requestHost.size() > cookieDomain.size() &&
         requestHost.ends_with(cookieDomain) &&
         requestHost[requestHost.size() - cookieDomain.size() - 1] == '.';
}

std::string_view RequestPath(std::string_view target) {
  // The query and fragment are not part of the path, and an empty target counts as "/".
  const std::size_t end = target.find_first_of("?#");
  target = target.substr(0, end);
  return target.empty() ? std::string_view("/") : target;
}

bool PathMatches(std::string_view cookiePath, std::string_view requestPath) {
  if (cookiePath.empty()) cookiePath = "/";
  if (!requestPath.starts_with(cookiePath)) return false;
  // The cookie path "/dl" matches "/dl" and "/dl/a" but not "/dlx"; "/dl/" matches "/dl/a".
  return requestPath.size() == cookiePath.size() || cookiePath.ends_with('/') ||
         requestPath[cookiePath.size()] == '/';
}

}  // namespace

std::vector<TCookie> ParseCookies(std::string_view text) {
  std::vector<TCookie> cookies;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Lets files with "\r\n" line ends read like "\n" ones.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto cookie = ParseLine(line)) cookies.push_back(std::move(*cookie));
  }
  return cookies;
}

TCookieFile ReadCookieFile(const std::string& path) {
  TCookieFile result;
  std::error_code error;
  // The error_code forms report a failure in the status instead of throwing.
  if (!std::filesystem::exists(path, error)) {
    result.Status = error ? TCookieFileStatus::Unreadable : TCookieFileStatus::Missing;
    return result;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) {
    result.Status = TCookieFileStatus::Unreadable;
    return result;
  }
  // The size cap is checked before any memory is taken for the text.
  if (size > static_cast<std::uintmax_t>(kMaxCookieFileSize)) {
    result.Status = TCookieFileStatus::TooLarge;
    return result;
  }
  std::ifstream file(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  // The read must fill exactly the size found above; a file that shrank in between counts as
  // Unreadable.
  if (!file || !file.read(text.data(), static_cast<std::streamsize>(size))) {
    result.Status = TCookieFileStatus::Unreadable;
    return result;
  }
  result.Status = TCookieFileStatus::Read;
  result.Cookies = ParseCookies(text);
  return result;
}

bool CookieMatches(const TCookie& cookie, std::string_view host, std::string_view path,
                   bool secureChannel, std::int64_t now) {
  if (cookie.Secure && !secureChannel) return false;
  // Expires 0 marks a session cookie, which never runs out; an expiry equal to now already counts
  // as past.
  if (cookie.Expires != 0 && cookie.Expires <= now) return false;
  return DomainMatches(cookie.Domain, cookie.IncludeSubdomains, host) &&
         PathMatches(cookie.Path, RequestPath(path));
}

std::string CookieHeader(const std::vector<TCookie>& cookies, std::string_view host,
                         std::string_view path, bool secureChannel, std::int64_t now) {
  std::vector<const TCookie*> matching;
  for (const TCookie& cookie : cookies)
    if (CookieMatches(cookie, host, path, secureChannel, now)) matching.push_back(&cookie);
  // The more specific path first, as browsers send them; file order otherwise.
  std::stable_sort(matching.begin(), matching.end(), [](const TCookie* a, const TCookie* b) {
    return a->Path.size() > b->Path.size();
  });
  std::string header;
  for (const TCookie* cookie : matching) {
    if (!header.empty()) header += "; ";
    // Names and values go in unchanged; ParseLine already refused any ';' or control character
    // that could split the header. No match gives an empty string.
    header += cookie->Name + "=" + cookie->Value;
  }
  return header;
}
