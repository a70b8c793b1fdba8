#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Cookies.h"

// What the browser that handed a download over would send with it: its own User-Agent and
// the cookies it holds for the address. The program keeps it in memory with the entry only:
// cookies open accounts, so they are never written anywhere.
struct TBrowserContext {
  std::string UserAgent;         // "" = the program's own
  std::vector<TCookie> Cookies;  // empty = none from the browser
  // The entry came with the browser's cookies in an earlier run of the program; they went
  // with that run, and the requests fall back to the cookie file.
  bool CookiesLost = false;
};

// The largest context a hand-off carries; more is no browser's cookies for one address.
inline constexpr std::size_t kMaxBrowserContextBytes = 1024 * 1024;
// The longest User-Agent taken from a browser.
inline constexpr std::size_t kMaxUserAgentLength = 1024;

// A User-Agent that can go into a request as it is: printable ASCII, not longer than
// kMaxUserAgentLength.
bool IsSendableUserAgent(std::string_view text);

// The context as the hand-off socket carries it, for the address it goes with: a first line
// "TVX-BrowserContext 1", "URL <address>", "User-Agent <text>" (only when there is one), an
// empty line, then the cookies as lines of a Netscape cookies file. A cookie that could not
// be read back from that form is left out, as is a User-Agent IsSendableUserAgent refuses.
std::string FormatBrowserContext(std::string_view url, const TBrowserContext& context);

struct THandedContext {
  std::string URL;
  TBrowserContext Context;
};

// The text FormatBrowserContext wrote, from another process: nothing when it is not one
// (wrong first line, no address, a control character, a User-Agent refused, more than
// kMaxBrowserContextBytes). Cookie lines that are no cookies are skipped.
std::optional<THandedContext> ParseBrowserContext(std::string_view text);
