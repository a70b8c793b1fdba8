#include "engine/URL.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/Text.h"

namespace {

constexpr std::size_t kNone = std::string::npos;

// Texts shorter or longer than this are not taken for addresses at all.
constexpr std::size_t kMinParsedLength = 11;
constexpr std::size_t kMaxParsedLength = kMaxAddressLength;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One or two hexadecimal digits, else nothing.
std::optional<int> ParseHex(std::string_view digits) {
  int value = 0;
  for (const char c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

// Decimal digits only and a port a socket can use; anything else counts as no port, so
// the scheme's default applies instead of a number cut down to 16 bits.
std::int32_t ParsePort(std::string_view digits) {
  if (digits.size() > 5) return 0;
  const std::int32_t value = ParseInt32(digits, {.Minus = false}).value_or(0);
  return value <= 65535 ? value : 0;
}

// The text between "[" and "]" of a bracketed host: an IPv6 address and nothing else. A zone
// index ("%eth0") names an interface of the machine that wrote the address, which means
// nothing on another one, so it is refused with everything else.
bool IsIPv6Literal(std::string_view text) {
  if (text.empty() || text.size() > 45) return false;
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return HexDigitValue(c) >= 0 || c == ':' || c == '.';
  });
  if (!plain) return false;
  in6_addr address{};
  return ::inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

}  // namespace

std::string PercentDecodeRepeated(std::string_view text) {
  std::string result(text);
  std::size_t percent = result.find('%');
  while (percent != kNone) {
    const std::size_t available = result.size() - percent - 1;
    if (available == 0) return std::string(text);
    const std::size_t length = std::min<std::size_t>(available, 2);
    const auto code = ParseHex(std::string_view(result).substr(percent + 1, length));
    if (!code) return std::string(text);
    // Every round replaces two or three bytes by one, so the loop ends.
    result.replace(percent, length + 1, 1, static_cast<char>(*code));
    // Nothing before `percent` holds a "%" any more, so searching on from here is the same
    // as rescanning from the start; a "%" just produced is decoded again.
    percent = result.find('%', percent);
  }
  return result;
}

bool HoldsNonAddressCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '<' || c == '>' || u < 0x20 || u == 0x7F;
  });
}

bool AddressTooLong(std::string_view text) {
  return Trim(text).size() > kMaxAddressLength;
}

TURL::TURL(std::string_view text) noexcept {
  try {
    FullURL = std::string(Trim(text));
    Parse();
  } catch (...) {
    // Only allocation can fail here; an address that could not be parsed is just invalid.
    Valid = false;
  }
}

void TURL::Parse() {
  if (FullURL.size() < kMinParsedLength || FullURL.size() > kMaxParsedLength) return;
  // An IPv6 literal in brackets may be the only host an address has, and it holds no ".".
  const bool bracketed = FullURL.find('[') != kNone;
  if (FullURL.find('/') == kNone || (FullURL.find('.') == kNone && !bracketed)) return;
  if (HoldsNonAddressCharacter(FullURL)) return;

  std::string w = FullURL;

  // Scheme: "http", "https" or "ftp" exactly. "ftps" and the like are other protocols; taken
  // for plain FTP they would send a password in the clear where the user asked for TLS.
  const std::size_t schemeEnd = w.find("://");
  if (schemeEnd != kNone) {
    if (schemeEnd < 3 || schemeEnd > 5) return;
    const std::string_view scheme = std::string_view(w).substr(0, schemeEnd);
    if (EqualsIgnoringCase(scheme, "ftp")) {
      Protocol = "ftp";
    } else if (EqualsIgnoringCase(scheme, "http")) {
      Protocol = "http";
    } else if (EqualsIgnoringCase(scheme, "https")) {
      Protocol = "https";
    } else {
      return;
    }
    w.erase(0, schemeEnd + 3);
  }

  // Login: "user:password@" before the host; a bare "@" in front means an empty login.
  User.clear();
  Password.clear();
  UseLogin = false;
  {
    const std::size_t colon = w.find(':');
    const std::size_t at = w.find('@');
    const std::size_t slash = w.find('/');
    if (colon != kNone && at != kNone && colon < at && (slash == kNone || at < slash)) {
      User = w.substr(0, colon);
      w.erase(0, colon + 1);
      const std::size_t passwordEnd = w.find('@');
      Password = w.substr(0, passwordEnd);
      w.erase(0, passwordEnd + 1);
      UseLogin = true;
    } else if (!w.empty() && w.front() == '@') {
      w.erase(0, 1);
      UseLogin = true;
    }
  }

  // A bracketed IPv6 literal is the host, brackets included, as a Host header and an address
  // text write it; a port may follow its "]".
  Port = 0;
  if (!w.empty() && w.front() == '[') {
    if (!TakeBracketedHost(w)) {
      Protocol.clear();
      return;
    }
  } else if (bracketed && w.find('[') < w.find('/')) {
    // A "[" inside a host name is no address at all.
    Protocol.clear();
    return;
  } else {
    // Port: ":" after at least one character of host and before the path.
    const std::size_t colon = w.find(':');
    const std::size_t slash = w.find('/');
    if (colon != kNone && colon >= 1 && (slash == kNone || colon < slash)) {
      const std::size_t digitsEnd = slash == kNone ? w.size() : slash;
      const std::string digits = w.substr(colon + 1, digitsEnd - colon - 1);
      w.erase(colon, digitsEnd - colon);
      if (!digits.empty()) Port = ParsePort(digits);
    }
  }

  if (w.find('/') == kNone) w += '/';
  const std::size_t pathStart = w.find('/');
  if (Host.empty()) Host = w.substr(0, pathStart);
  Path = w.substr(pathStart);

  // The file name: text after the last "/" of the decoded path (a "/" in the query counts),
  // cut at the first "?".
  UrlFileName = PercentDecodeRepeated(Path);
  const std::size_t lastSlash = UrlFileName.rfind('/');
  if (lastSlash != kNone) UrlFileName.erase(0, lastSlash + 1);
  const std::size_t query = UrlFileName.find('?');
  if (query != kNone) UrlFileName.erase(query);

  if (Protocol.empty()) Protocol = (Port == 21 || Host.starts_with("ftp")) ? "ftp" : "http";
  if (FullURL.find("://") == kNone) FullURL = Protocol + "://" + FullURL;
  if (Port == 0) Port = DefaultPort(Protocol);
  // Only a bracketed host let a text without "." this far.
  if (FullURL.find('.') == kNone && !Host.starts_with('[')) return;

  Valid = !Path.empty() && !Host.empty();
}

bool TURL::TakeBracketedHost(std::string& w) {
  const std::size_t close = w.find(']');
  const std::size_t slash = w.find('/');
  if (close == kNone || (slash != kNone && close > slash)) return false;
  if (!IsIPv6Literal(std::string_view(w).substr(1, close - 1))) return false;
  const char after = close + 1 < w.size() ? w[close + 1] : '/';
  if (after != '/' && after != ':') return false;
  Host = w.substr(0, close + 1);
  w.erase(0, close + 1);
  if (after == ':') {
    const std::size_t digitsEnd = std::min(w.find('/'), w.size());
    Port = ParsePort(std::string_view(w).substr(1, digitsEnd - 1));
    w.erase(0, digitsEnd);
  }
  return true;
}

std::int32_t DefaultPort(std::string_view protocol) {
  if (protocol == "ftp") return 21;
  if (protocol == "https") return 443;
  return 80;
}

std::string SocketHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return std::string(host.substr(1, host.size() - 2));
  return std::string(host);
}

namespace {

// Where the login of an address text lies, by TURL's rule: "user:password@" between the
// scheme and the first "/", or a bare "@" in front of the host.
struct TLoginSpan {
  std::size_t Start = 0;          // first character of the login
  std::size_t End = 0;            // one past its "@"
  std::size_t PasswordStart = 0;  // first character of the password
  bool Found = false;
};

TLoginSpan FindLogin(std::string_view url) {
  TLoginSpan span;
  const std::size_t scheme = url.find("://");
  span.Start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::string_view rest = url.substr(span.Start);
  const std::size_t colon = rest.find(':');
  const std::size_t at = rest.find('@');
  const std::size_t slash = rest.find('/');
  if (colon != std::string_view::npos && at != std::string_view::npos && colon < at &&
      (slash == std::string_view::npos || at < slash)) {
    span.PasswordStart = span.Start + colon + 1;
    span.End = span.Start + at + 1;
    span.Found = true;
  } else if (!rest.empty() && rest.front() == '@') {
    span.PasswordStart = span.Start + 1;
    span.End = span.Start + 1;
    span.Found = true;
  }
  return span;
}

}  // namespace

std::string DisplayURL(std::string_view fullURL, bool hideUser) {
  const TLoginSpan login = FindLogin(fullURL);
  std::string result(fullURL);
  if (!login.Found) return result;
  const std::size_t hiddenStart = hideUser ? login.Start : login.PasswordStart;
  const std::size_t hiddenEnd = login.End - 1;
  if (hideUser || hiddenEnd > hiddenStart)
    result.replace(hiddenStart, hiddenEnd - hiddenStart, kHiddenSecret);
  return result;
}

std::string URLWithoutLogin(std::string_view fullURL) {
  const TLoginSpan login = FindLogin(fullURL);
  std::string result(fullURL);
  if (login.Found) result.erase(login.Start, login.End - login.Start);
  return result;
}

// --- References ------------------------------------------------------------------------------

namespace {

bool IsSchemeCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// "scheme:" in front of the first "/", "?" or "#": the reference names its own scheme.
bool HasScheme(std::string_view reference) {
  const std::size_t colon = reference.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > reference.find_first_of("/?#") ||
      std::isalpha(static_cast<unsigned char>(reference.front())) == 0)
    return false;
  return std::all_of(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(colon),
                     IsSchemeCharacter);
}

// The last segment of `output` and the "/" before it go (for a ".." segment).
void DropLastSegment(std::string& output) {
  const std::size_t slash = output.rfind('/');
  output.erase(slash == std::string::npos ? 0 : slash);
}

}  // namespace

std::string RemoveDotSegments(std::string_view path) {
  // Works on a view of what is left, so that a reference of thousands of "../" costs a pass
  // over it, not a copy of the rest for each segment.
  std::string output;
  output.reserve(path.size());
  std::string_view in = path;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      output += '/';
      in = {};
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      DropLastSegment(output);
    } else if (in == "/..") {
      DropLastSegment(output);
      output += '/';
      in = {};
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const std::size_t end = in.find('/', 1);
      const std::size_t length = end == std::string_view::npos ? in.size() : end;
      output += in.substr(0, length);
      in.remove_prefix(length);
    }
  }
  return output;
}

std::string ResolveReference(const TURL& base, std::string_view reference) {
  std::string_view ref = Trim(reference);
  ref = ref.substr(0, ref.find('#'));  // a fragment never leaves the client
  if (HasScheme(ref)) return std::string(ref);
  if (ref.starts_with("//")) return base.Protocol + ":" + std::string(ref);

  std::string origin = base.Protocol + "://" + base.Host;
  if (base.Port != DefaultPort(base.Protocol)) origin += ":" + std::to_string(base.Port);
  std::string_view basePath = base.Path;
  basePath = basePath.substr(0, basePath.find('#'));
  const std::size_t baseQuery = basePath.find('?');
  const std::string_view baseQueryText =
      baseQuery == std::string_view::npos ? std::string_view() : basePath.substr(baseQuery);
  basePath = basePath.substr(0, baseQuery);

  const std::size_t query = ref.find('?');
  const std::string_view refPath = ref.substr(0, query);
  const std::string_view refQuery =
      query == std::string_view::npos ? std::string_view() : ref.substr(query);

  if (refPath.empty())
    return origin + std::string(basePath) +
           std::string(query == std::string_view::npos ? baseQueryText : refQuery);
  if (refPath.starts_with('/')) return origin + RemoveDotSegments(refPath) + std::string(refQuery);
  // Relative to the folder of the base: everything up to its last "/".
  const std::size_t folderEnd = basePath.rfind('/');
  const std::string merged =
      (folderEnd == std::string_view::npos ? std::string("/")
                                           : std::string(basePath.substr(0, folderEnd + 1))) +
      std::string(refPath);
  return origin + RemoveDotSegments(merged) + std::string(refQuery);
}

std::string RefererOf(std::string_view page) {
  page = Trim(page);
  const std::size_t schemeEnd = page.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0 ||
      !std::all_of(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(schemeEnd),
                   IsSchemeCharacter))
    return {};
  std::string_view rest = page.substr(schemeEnd + 3);
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string_view authority = rest.substr(0, rest.find('/'));
  const std::string_view path = rest.substr(authority.size());
  // A login ("user:password@") is the page's, never the server's business.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  if (authority.empty()) return {};
  const std::string origin = std::string(page.substr(0, schemeEnd + 3)) + std::string(authority);
  const std::string referer = origin + (path.empty() ? std::string("/") : std::string(path));
  // Servers refuse requests with header lines of many kilobytes; the page's server and
  // folder are what a referrer check looks at.
  return referer.size() <= kMaxRefererLength ? referer : origin + "/";
}
