#pragma once

#include <optional>
#include <string_view>

#include "engine/JobOwner.h"

class TSitePasswordList;
class TURL;

// A site's login goes only to the site's own host or hosts below it ("www.", any scheme,
// port or path of the site's name left out, case ignored), however the site manager found
// the site in an address.
bool SiteServesHost(std::string_view site, std::string_view host);

// The login the site manager's `sites` give for `address`: that of the site the list finds
// in the address text (TSitePasswordList::FindSite), when it has a user and serves the
// address's host. Nothing otherwise, and nothing without a list.
std::optional<TSiteLogin> SiteLoginFor(TSitePasswordList* sites, const TURL& address);
