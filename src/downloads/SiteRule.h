#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Which addresses a site manager entry serves, read from the name the user typed:
// "[scheme://]host[:port][/path]". The path is left out. Case and a leading "www." on either
// side are ignored (they name the same site); any other host must be the entry's exactly,
// unless the entry starts with "." (".example.com"), which also serves the hosts below it.
// A scheme limits the entry to that scheme ("https://" never serves plain http, "http://"
// also serves https), a port to that port. Without them, any scheme and port.
struct TSiteRule {
  std::string Scheme;       // "", "http", "https" or "ftp"
  std::string Host;         // lower case, without "www." and the leading "."
  std::int32_t Port = 0;    // 0: any
  bool Subdomains = false;  // the entry started with "."
};

// The rule of an entry's name; nothing for a name that holds no host or an unknown scheme.
std::optional<TSiteRule> ParseSiteRule(std::string_view site);

// Where a login or folder is to be used: an address's scheme (lower case), host and port
// (the scheme's own when the address names none). An empty scheme or port 0 stand for
// "not known", which only an entry without scheme or port serves.
struct TSiteAddress {
  std::string Scheme;
  std::string Host;
  std::int32_t Port = 0;
};

// The scheme, host and port of an address text; a text without "/" (a bare "host" or
// "host:port") stands for that host with its scheme not known.
TSiteAddress SiteAddressOf(std::string_view text);

// 0 when the rule does not serve the address; else the higher, the closer the match: a
// host named exactly beats one served as below a domain, and a longer domain a shorter one.
int SiteRuleRank(const TSiteRule& rule, const TSiteAddress& address);
