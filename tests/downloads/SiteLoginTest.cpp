/*
 * Checks which addresses a site entry's login may be sent to. ParseSiteRule turns an entry's text
 * into an optional TSiteRule, and SiteRuleRank scores that rule against the address SiteAddressOf
 * takes from a URL; a rank above zero means the entry serves the address. SiteLoginFor then picks
 * the login that a TSitePasswordList gives for a TURL.
 */
#include "downloads/SiteLogin.h"

#include <gtest/gtest.h>

#include "downloads/SitePasswordList.h"
#include "downloads/SiteRule.h"
#include "engine/URL.h"
#include "fakes/FakePlatform.h"
#include "fakes/TestPaths.h"

namespace {

// Which addresses an entry's login goes to: the host exactly, hosts below it only for a
// leading ".", never from https to plain http, and only on a port the entry names.
TEST(SiteLogin, AnEntryServesOnlyTheAddressesItsNameAllows) {
  struct TCase {
    const char* Site;
    const char* Address;
    bool Served;
  };
  const TCase cases[] = {
      {"s.test", "http://s.test/x", true},
      {"s.test", "https://s.test:8443/x", true},
      {"s.test", "ftp://S.TEST/x", true},
      {"www.S.test", "http://s.test/x", true},
      {"s.test", "http://www.s.test/x", true},
      {"  s.test\t", "http://s.test/x", true},
      {"s.test", "http://a.s.test/x", false},
      {".s.test", "http://a.s.test/x", true},
      {".s.test", "http://b.a.s.test/x", true},
      {".s.test", "http://s.test/x", true},
      {".s.test", "http://bads.test/x", false},
      {"s.test", "http://bads.test/x", false},
      {"s.test", "http://s.test.evil.net/x", false},
      {"s.test", "http://evil.net/?to=s.test", false},
      {"s.test", "http://evil.net/s.test/x", false},
      {"a.s.test", "http://s.test/x", false},
      {"https://s.test", "https://s.test/x", true},
      {"https://s.test", "http://s.test/x", false},
      {"https://s.test", "http://a.s.test/x", false},
      {"https://s.test", "ftp://s.test/x", false},
      {"http://s.test/some/path", "https://s.test/x", true},
      {"ftp://s.test", "http://s.test/x", false},
      {"s.test:8080", "http://s.test:8080/x", true},
      {"s.test:8080", "http://s.test/x", false},
      {"s.test:8080", "http://s.test:8081/x", false},
      {"https://s.test:443", "https://s.test/x", true},
      {"http://s.test:443", "http://s.test/x", false},
      {"127.0.0.1", "ftp://127.0.0.1:2121/x", true},
      {"[::1]:8080", "http://[::1]:8080/x", true},
      {"[::1]:8080", "http://[::1]:8081/x", false},
      {"gopher://s.test", "http://s.test/x", false},
      {"s.test:port", "http://s.test/x", false},
      {".", "http://s.test/x", false},
      {"www.", "http://s.test/x", false},
  };
  for (const TCase& c : cases) {
    const std::optional<TSiteRule> rule = ParseSiteRule(c.Site);
    // A rule that fails to parse counts as not serving; SiteRuleRank is only called on a parsed
    // rule.
    const bool served = rule && SiteRuleRank(*rule, SiteAddressOf(c.Address)) > 0;
    EXPECT_EQ(served, c.Served) << c.Site << " / " << c.Address;
  }
}

TEST(SiteLogin, TheClosestEntryGivesTheLoginAndOnlyToItsOwnAddresses) {
  TFakePlatform platform;
  TTempFolder folder;
  TSitePasswordList sites(folder / "4321.SPL");
  // The entries are a domain rule, a more specific host inside that domain, an https-only host and
  // an entry with an empty user name.
  ASSERT_TRUE(sites.AddSite(".example.com", "domain", 0, "", "d-pw"));
  ASSERT_TRUE(sites.AddSite("files.example.com", "alice", 0, "", "secret"));
  ASSERT_TRUE(sites.AddSite("https://secure.example.org", "tls", 0, "", "t-pw"));
  ASSERT_TRUE(sites.AddSite("nouser.org", "", 0, "", "unused"));

  const struct {
    const char* Address;
    const char* User;  // "" for no login
  } cases[] = {
      {"ftp://files.example.com/a.zip", "alice"},
      {"http://mirror.example.com/a.zip", "domain"},
      {"http://example.com/a.zip", "domain"},
      {"https://secure.example.org/a.zip", "tls"},
      {"http://secure.example.org/a.zip", ""},
      {"http://evil.net/?to=files.example.com", ""},
      {"http://nouser.org/b.zip", ""},
      {"http://other.net/c.zip", ""},
  };
  for (const auto& c : cases) {
    // files.example.com is matched by both the domain rule and its own entry and gets alice, so
    // the closer entry wins. An entry with an empty user reads here the same as no login at all.
    const auto login = SiteLoginFor(&sites, TURL(c.Address));
    EXPECT_EQ(login ? login->User : "", c.User) << c.Address;
  }
  // A null list yields no login rather than failing.
  EXPECT_FALSE(SiteLoginFor(nullptr, TURL("http://files.example.com/d.zip")).has_value());
}

}  // namespace
