#include "downloads/SiteRule.h"

#include "base/Text.h"
#include "engine/URL.h"

namespace {

constexpr std::string_view kSchemeEnd = "://";

std::string WithoutWww(std::string host) {
  if (host.starts_with("www.")) host.erase(0, 4);
  return host;
}

// Takes "host" or "[v6]" and an optional ":port" off an authority; false when a port is
// given but is no number a socket can use.
bool SplitAuthority(std::string_view authority, std::string& host, std::int32_t& port) {
  // The first ':' ends a plain host. A bracketed IPv6 host holds colons of its own, so for it the
  // end is moved to just past the ']'. For example, "[::1]:8080" gives host "[::1]" and port 8080,
  // and "[::1]" alone gives npos.
  std::size_t hostEnd = authority.find(':');
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    hostEnd = close + 1 < authority.size() ? close + 1 : std::string_view::npos;
  }
  host = LowerCase(authority.substr(0, hostEnd));
  port = 0;
  if (hostEnd == std::string_view::npos) return true;
  // Text after the ']' that does not start a port, such as "[::1]x", is refused.
  if (authority[hostEnd] != ':') return false;
  const std::optional<std::int32_t> number =
      ParseInt32(authority.substr(hostEnd + 1), {.Minus = false});
  // A port of 0 is refused because 0 stands for "any port" in a rule.
  if (!number || *number <= 0 || *number > 65535) return false;
  port = *number;
  return true;
}

}  // namespace

std::optional<TSiteRule> ParseSiteRule(std::string_view site) {
  std::string_view rest = Trim(site);
  TSiteRule rule;
  if (const std::size_t end = rest.find(kSchemeEnd); end != std::string_view::npos) {
    rule.Scheme = LowerCase(rest.substr(0, end));
    if (rule.Scheme != "http" && rule.Scheme != "https" && rule.Scheme != "ftp")
      return std::nullopt;
    rest.remove_prefix(end + kSchemeEnd.size());
  }
  rest = rest.substr(0, rest.find('/'));
  if (rest.starts_with('.')) {
    rule.Subdomains = true;
    rest.remove_prefix(1);
  }
  std::string host;
  if (!SplitAuthority(rest, host, rule.Port)) return std::nullopt;
  rule.Host = WithoutWww(std::move(host));
  if (rule.Host.empty() || rule.Host.starts_with('.')) return std::nullopt;
  return rule;
}

TSiteAddress SiteAddressOf(std::string_view text) {
  const TURL url(text);
  if (url.Valid) return {url.Protocol, LowerCase(url.Host), url.Port};
  TSiteAddress address;
  const std::string_view trimmed = Trim(text);
  // A text that is no valid URL but holds a '/', or a bare authority SplitAuthority refuses, ends
  // with an empty host, which no rule ranks above 0.
  if (trimmed.find('/') == std::string_view::npos &&
      !SplitAuthority(trimmed, address.Host, address.Port))
    address.Host.clear();
  return address;
}

int SiteRuleRank(const TSiteRule& rule, const TSiteAddress& address) {
  if (rule.Port != 0 && rule.Port != address.Port) return 0;
  // Plain http and FTP travel in the clear: a login given for TLS never goes there.
  const bool schemeServes = rule.Scheme.empty() || rule.Scheme == address.Scheme ||
                            (rule.Scheme == "http" && address.Scheme == "https");
  if (!schemeServes) return 0;
  const std::string host = WithoutWww(LowerCase(address.Host));
  const int weight = static_cast<int>(rule.Host.size()) * 2;
  if (host == rule.Host) return weight + 2;
  // The '.' check keeps "badexample.com" from counting as below "example.com".
  const bool below = rule.Subdomains && host.size() > rule.Host.size() &&
                     host.ends_with(rule.Host) && host[host.size() - rule.Host.size() - 1] == '.';
  return below ? weight + 1 : 0;
}
