#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A download address split into the pieces the engine needs. Built once from the text the
// user typed or a browser handed over; the constructor never throws, and a text that cannot
// be parsed gives an object whose Valid is false but whose FullURL still holds the trimmed
// text, so that it can be shown. The protocols are "http", "https" and "ftp". A host may be
// an IPv6 literal in brackets ("http://[::1]:8080/file"); Host keeps the brackets, as a Host
// header and an address text write it, and SocketHost takes them off for a connection.
//
// Strings are UTF-8 bytes; all lengths and positions are byte counts. After construction
// only User, Password and UseLogin may be overwritten (stored or site-manager logins).
class TURL {
 public:
  explicit TURL(std::string_view text) noexcept;

  std::string Host;         // as written, no case folding; "[...]" for an IPv6 literal
  std::int32_t Port = 0;    // 21, 80 or 443 when the text names none; 0 only when not parsed
  std::string Protocol;     // "http", "https" or "ftp" once parsed, else empty
  std::string User;         // login from the URL, else empty
  std::string Password;     // login from the URL, else empty
  bool UseLogin = false;    // the URL carried a login part
  std::string Path;         // from the first "/" after the host, query included, not decoded
  std::string FullURL;      // trimmed text, with Protocol + "://" in front when it had none
  bool Valid = false;       // Host and Path are not empty
  std::string UrlFileName;  // last path segment, percent-decoded, without query

 private:
  void Parse();
  // Takes "[literal]" and an optional ":port" off the front of w; false when the brackets
  // hold no plain IPv6 address (a zone index included) or are not closed before the path.
  bool TakeBracketedHost(std::string& w);
};

// The longest address taken, stored and shown, in bytes: signed download links carry
// queries of thousands of characters. A longer text is refused where it comes in (with a
// message saying so) and never parses as an address.
inline constexpr std::size_t kMaxAddressLength = 8192;
// True when the text, trimmed, is longer than kMaxAddressLength.
bool AddressTooLong(std::string_view text);

// The port a protocol uses when an address names none.
std::int32_t DefaultPort(std::string_view protocol);

// The host as a socket connects to it: an IPv6 literal without its brackets.
std::string SocketHost(std::string_view host);

// True when the text holds "<", ">" or a control character (DEL included). No address holds
// them raw (they travel percent-encoded), and in a stored address they could only be markup
// or a broken line, so a text with one is never a valid address.
bool HoldsNonAddressCharacter(std::string_view text);

// The percent-decoding used for UrlFileName: a "%" produced by decoding is decoded again
// with the characters after it. A "%" with no hexadecimal number after it leaves the whole
// text undecoded. Exposed for the tests and the fuzz target.
std::string PercentDecodeRepeated(std::string_view text);

// The address a reference leads to from `base`, resolved as RFC 3986 (section 5.2) says: a
// reference with a scheme stands for itself; "//host/path" takes the base's scheme; "/path",
// "path", "?query" and "" take the base's scheme, host and port, with "." and ".." segments
// removed. The fragment is dropped. Used for a redirection's Location, which servers often
// send without scheme and host.
std::string ResolveReference(const TURL& base, std::string_view reference);
// RFC 3986's remove_dot_segments, exposed for the tests.
std::string RemoveDotSegments(std::string_view path);

// The Referer a request sends for a page: its scheme, host, port and path, never a login,
// query or fragment; only scheme and host with "/" when that is longer than
// kMaxRefererLength; "" for a text that names no absolute address.
inline constexpr std::size_t kMaxRefererLength = 2048;
std::string RefererOf(std::string_view page);

// What logs and messages show in place of a password or other secret.
inline constexpr std::string_view kHiddenSecret = "*******";

// The address as logs and messages show it: the password of a login ("user:password@host")
// replaced by kHiddenSecret, and with hideUser the user name as well. Logins are found by
// the rule the constructor uses.
std::string DisplayURL(std::string_view fullURL, bool hideUser = false);
// The absolute address without its login, as a request line names it to a proxy: the login
// travels in the Authorization header only, never in the request line.
std::string URLWithoutLogin(std::string_view fullURL);
