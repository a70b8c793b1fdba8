#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Cookies from a Netscape-format cookies file, the form browsers export and command-line
// tools read: one cookie a line, seven fields separated by tabs (domain, subdomains flag,
// path, secure flag, expiry in seconds since 1970, name, value); "#" starts a comment, except
// the "#HttpOnly_" mark in front of a domain.
struct TCookie {
  std::string Domain;  // as written, without the "#HttpOnly_" mark
  bool IncludeSubdomains = false;
  std::string Path;
  bool Secure = false;
  std::int64_t Expires = 0;  // seconds since 1970 (UTC); 0 = a session cookie
  std::string Name;
  std::string Value;
};

// Every well-formed cookie of the text, in file order. A line that is no cookie, or one whose
// name or value could not travel in a single header line, is skipped.
std::vector<TCookie> ParseCookies(std::string_view text);

enum class TCookieFileStatus { Read, Missing, Unreadable, TooLarge };

struct TCookieFile {
  TCookieFileStatus Status = TCookieFileStatus::Missing;
  std::vector<TCookie> Cookies;
};

// Files larger than this are no cookies file anybody exported.
constexpr std::int64_t kMaxCookieFileSize = 16 * 1024 * 1024;

TCookieFile ReadCookieFile(const std::string& path);

// Whether the cookie goes with a request to host and path (path as in the request target: a
// query or fragment after it is ignored) at the moment `now` (seconds since 1970). The domain
// must be the host itself or, with the subdomains flag or a leading ".", a domain the host
// lies in; the cookie path must be the request path or a folder of it; an expired cookie and,
// on a channel that is not secure, a secure one never go.
bool CookieMatches(const TCookie& cookie, std::string_view host, std::string_view path,
                   bool secureChannel, std::int64_t now);

// The value of a "Cookie" header for a request over a channel that is secure (TLS) or not:
// the matching cookies as name=value, longer paths first, joined by "; "; "" when none
// matches.
std::string CookieHeader(const std::vector<TCookie>& cookies, std::string_view host,
                         std::string_view path, bool secureChannel, std::int64_t now);
