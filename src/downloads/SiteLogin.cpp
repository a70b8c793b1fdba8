/*
 * Looks up the site manager's login for an address; an entry whose User is empty gives nothing,
 * even with a password.
 */
#include "downloads/SiteLogin.h"

#include "downloads/SitePasswordList.h"
#include "engine/URL.h"

std::optional<TSiteLogin> SiteLoginFor(TSitePasswordList* sites, const TURL& address) {
  if (sites == nullptr || !address.Valid) return std::nullopt;
  const TSitePassword* site = sites->FindSite(address.FullURL);
  if (site == nullptr || site->User.empty()) return std::nullopt;
  return TSiteLogin{site->User, site->Password};
}
