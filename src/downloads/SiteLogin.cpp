#include "downloads/SiteLogin.h"

#include <string>

#include "base/Text.h"
#include "downloads/SitePasswordList.h"
#include "engine/URL.h"

namespace {

// The host part of a site manager name ("www." and any scheme, port or path removed).
std::string SiteHost(std::string_view site) {
  std::string host = LowerCase(Trim(site));
  if (const std::size_t scheme = host.find("://"); scheme != std::string::npos)
    host.erase(0, scheme + 3);
  host = host.substr(0, host.find_first_of(":/"));
  if (host.starts_with("www.")) host.erase(0, 4);
  return host;
}

}  // namespace

bool SiteServesHost(std::string_view site, std::string_view host) {
  const std::string name = SiteHost(site);
  const std::string server = LowerCase(host);
  if (name.empty()) return false;
  return server == name || (server.size() > name.size() && server.ends_with(name) &&
                            server[server.size() - name.size() - 1] == '.');
}

std::optional<TSiteLogin> SiteLoginFor(TSitePasswordList* sites, const TURL& address) {
  if (sites == nullptr) return std::nullopt;
  const TSitePassword* site = sites->FindSite(address.FullURL);
  if (site == nullptr || site->User.empty() || !SiteServesHost(site->Site, address.Host))
    return std::nullopt;
  return TSiteLogin{site->User, site->Password};
}
