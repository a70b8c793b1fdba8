#include "downloads/SiteLogin.h"

#include <gtest/gtest.h>

#include "downloads/SitePasswordList.h"
#include "engine/URL.h"
#include "fakes/FakePlatform.h"
#include "fakes/TestPaths.h"

namespace {

// The rule both protocol jobs apply before a site's login answers a server.
TEST(SiteLogin, ASiteServesItsOwnHostAndTheHostsBelowIt) {
  struct TCase {
    const char* Site;
    const char* Host;
    bool Serves;
  };
  const TCase cases[] = {
      {"example.com", "example.com", true},
      {"example.com", "files.example.com", true},
      {"www.Example.COM", "EXAMPLE.com", true},
      {"http://example.com:8080/path", "mirror.example.com", true},
      {"  example.com\t", "example.com", true},
      {"example.com", "badexample.com", false},
      {"example.com", "example.com.evil.net", false},
      {"files.example.com", "example.com", false},
      {"", "example.com", false},
      {"www.", "example.com", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(SiteServesHost(c.Site, c.Host), c.Serves) << c.Site << " / " << c.Host;
}

TEST(SiteLogin, TheSiteFoundInTheAddressGivesItsLoginOnlyToItsOwnHosts) {
  TFakePlatform platform;
  TTempFolder folder;
  TSitePasswordList sites(folder / "4321.SPL");
  ASSERT_TRUE(sites.AddSite("example.com", "alice", 0, "", "secret"));
  ASSERT_TRUE(sites.AddSite("nouser.org", "", 0, "", "unused"));

  const auto login = SiteLoginFor(&sites, TURL("ftp://files.example.com/a.zip"));
  ASSERT_TRUE(login.has_value());
  EXPECT_EQ(login->User, "alice");
  EXPECT_EQ(login->Password, "secret");

  // Named in the address, but not its host.
  EXPECT_FALSE(SiteLoginFor(&sites, TURL("http://evil.net/?to=example.com")).has_value());
  // A site without a user gives no login.
  EXPECT_FALSE(SiteLoginFor(&sites, TURL("http://nouser.org/b.zip")).has_value());
  EXPECT_FALSE(SiteLoginFor(&sites, TURL("http://other.net/c.zip")).has_value());
  EXPECT_FALSE(SiteLoginFor(nullptr, TURL("http://example.com/d.zip")).has_value());
}

}  // namespace
