#pragma once

#include <optional>

#include "engine/JobOwner.h"

class TSitePasswordList;
class TURL;

// The login the site manager's `sites` give for `address`: that of the site whose rule serves
// the address's scheme, host and port (TSitePasswordList::FindSite), when it has a user.
// Nothing otherwise, and nothing without a list. Each request asks again for its own
// address, so a redirection to another host never carries a site's login there.
std::optional<TSiteLogin> SiteLoginFor(TSitePasswordList* sites, const TURL& address);
