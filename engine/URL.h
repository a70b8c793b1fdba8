#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A download address split into the pieces the engine needs. Built once from the text the
// user typed or a browser handed over; the constructor never throws, and a text that cannot
// be parsed gives an object whose Valid is false but whose FullURL still holds the trimmed
// text, so that it can be shown. Only "http" and "ftp" exist.
//
// Strings are UTF-8 bytes; all lengths and positions are byte counts. After construction
// only User, Password and UseLogin may be overwritten (stored or site-manager logins).
class TURL {
 public:
  explicit TURL(std::string_view text) noexcept;

  std::string Host;         // as written, no case folding
  std::int32_t Port = 0;    // 21 or 80 when the text names none; 0 only when not parsed
  std::string Protocol;     // "http" or "ftp" once parsed, else empty
  std::string User;         // login from the URL, else empty
  std::string Password;     // login from the URL, else empty
  bool UseLogin = false;    // the URL carried a login part
  std::string Path;         // from the first "/" after the host, query included, not decoded
  std::string FullURL;      // trimmed text, with Protocol + "://" in front when it had none
  bool Valid = false;       // Host and Path are not empty
  std::string UrlFileName;  // last path segment, percent-decoded, without query

 private:
  void Parse();
};

// True when the text holds "<", ">" or a control character (DEL included). No address holds
// them raw (they travel percent-encoded), and in a stored address they could only be markup
// or a broken line, so a text with one is never a valid address.
bool HoldsNonAddressCharacter(std::string_view text);

// The percent-decoding used for UrlFileName: a "%" produced by decoding is decoded again
// with the characters after it. A "%" with no hexadecimal number after it leaves the whole
// text undecoded. Exposed for the tests and the fuzz target.
std::string PercentDecodeRepeated(std::string_view text);

// What logs and messages show in place of a password or other secret.
inline constexpr std::string_view kHiddenSecret = "*******";

// The address as logs and messages show it: the password of a login ("user:password@host")
// replaced by kHiddenSecret, and with hideUser the user name as well. Logins are found by
// the rule the constructor uses.
std::string DisplayURL(std::string_view fullURL, bool hideUser = false);
// The absolute address without its login, as a request line names it to a proxy: the login
// travels in the Authorization header only, never in the request line.
std::string URLWithoutLogin(std::string_view fullURL);
