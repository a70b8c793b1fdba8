// The browser's context as the hand-off carries it between processes: written by the browser
// host, read by the program from its socket.

#include <gtest/gtest.h>

#include <string>

#include "engine/BrowserContext.h"

namespace {

// Fixes the path at / and leaves the cookie not secure with expiry 0 unless told otherwise, so
// each test states only the fields it cares about.
TCookie MakeCookie(std::string domain, bool subdomains, std::string name, std::string value,
                   bool secure = false, std::int64_t expires = 0) {
  TCookie cookie;
  cookie.Domain = std::move(domain);
  cookie.IncludeSubdomains = subdomains;
  cookie.Path = "/";
  cookie.Secure = secure;
  cookie.Expires = expires;
  cookie.Name = std::move(name);
  cookie.Value = std::move(value);
  return cookie;
}

// Stays within kMaxUserAgentLength and uses only characters that IsSendableUserAgent accepts.
const std::string kAgent = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0 Safari/537.36";

TEST(BrowserContext, RoundTripKeepsAddressAgentAndEveryCookieField) {
  TBrowserContext context;
  context.UserAgent = kAgent;
  context.Cookies = {MakeCookie("files.example", false, "session", "ok"),
                     MakeCookie(".example", true, "pref", "a=b c", true, 1900000000)};
  // The second cookie's value holds an equals sign and a blank, and its expiry is nonzero. All
  // seven fields of both cookies and the address must survive formatting and parsing. Because
  // nothing was dropped, CookiesLost stays false.
  const std::string text = FormatBrowserContext("http://files.example/a.zip", context);
  const auto back = ParseBrowserContext(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->URL, "http://files.example/a.zip");
  EXPECT_EQ(back->Context.UserAgent, kAgent);
  ASSERT_EQ(back->Context.Cookies.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const TCookie& a = context.Cookies[i];
    const TCookie& b = back->Context.Cookies[i];
    EXPECT_EQ(b.Domain, a.Domain);
    EXPECT_EQ(b.IncludeSubdomains, a.IncludeSubdomains);
    EXPECT_EQ(b.Path, a.Path);
    EXPECT_EQ(b.Secure, a.Secure);
    EXPECT_EQ(b.Expires, a.Expires);
    EXPECT_EQ(b.Name, a.Name);
    EXPECT_EQ(b.Value, a.Value);
  }
  EXPECT_FALSE(back->Context.CookiesLost);
}

TEST(BrowserContext, WhatCouldBreakALineOrAHeaderStaysOut) {
  TBrowserContext context;
  // A user agent holding CR LF is not written at all, so it comes back empty instead of carrying
  // the injected line.
  context.UserAgent = "Agent\r\nX-Injected: 1";
  // Every cookie after the first holds something the tab-separated line cannot carry or the test
  // expects left out: a tab, a newline, a semicolon, a #HttpOnly_ domain prefix, an empty name or
  // a negative expiry. Only good survives.
  context.Cookies = {MakeCookie("files.example", false, "good", "1"),
                     MakeCookie("files.example", false, "tab", "a\tb"),
                     MakeCookie("files.example", false, "line", "a\nfiles.example\tFALSE\t/"),
                     MakeCookie("files.example", false, "semi", "a;evil=1"),
                     MakeCookie("#HttpOnly_files.example", false, "mark", "1"),
                     MakeCookie("files.example", false, "", "noname"),
                     MakeCookie("files.example", false, "old", "1", false, -5)};
  const std::string text = FormatBrowserContext("http://files.example/", context);
  EXPECT_EQ(text.find("X-Injected"), std::string::npos);
  const auto back = ParseBrowserContext(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Context.UserAgent, "");
  ASSERT_EQ(back->Context.Cookies.size(), 1u);
  EXPECT_EQ(back->Context.Cookies[0].Name, "good");
}

TEST(BrowserContext, TextsThatAreNoContextAreRefused) {
  // This is the smallest text the parser accepts: the version line, the URL line and a blank line
  // that ends the header part, with no cookies.
  const std::string ok = "TVX-BrowserContext 1\nURL http://a.example/\n\n";
  ASSERT_TRUE(ParseBrowserContext(ok).has_value());
  // Each case breaks one rule. The version must be exactly 1, and URL must be present, non-empty
  // and free of control bytes. A User-Agent line must not be empty, too long or hold a control
  // byte. No unknown line may come before the blank line, and the whole text must stay within
  // kMaxBrowserContextBytes.
  const struct {
    const char* Name;
    std::string Text;
  } cases[] = {
      {"empty", ""},
      {"other first line", "TVX-BrowserContext 2\nURL http://a.example/\n\n"},
      {"no address", "TVX-BrowserContext 1\nUser-Agent x\n\n"},
      {"empty address", "TVX-BrowserContext 1\nURL \n\n"},
      {"control in address", "TVX-BrowserContext 1\nURL http://a.example/\r\n\n"},
      {"control in agent", "TVX-BrowserContext 1\nURL http://a.example/\nUser-Agent a\x01\n\n"},
      {"empty agent", "TVX-BrowserContext 1\nURL http://a.example/\nUser-Agent \n\n"},
      {"agent too long", "TVX-BrowserContext 1\nURL http://a.example/\nUser-Agent " +
                             std::string(kMaxUserAgentLength + 1, 'a') + "\n\n"},
      {"unknown line before cookies", "TVX-BrowserContext 1\nURL http://a.example/\nX y\n\n"},
      {"too large", ok + std::string(kMaxBrowserContextBytes, '#')},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ParseBrowserContext(c.Text).has_value()) << c.Name;
  }
}

TEST(BrowserContext, CookieLinesThatAreNoCookiesAreSkipped) {
  // Cookie lines are tab-separated: domain, TRUE or FALSE for subdomains, path, secure flag,
  // expiry, name and value. A line without these fields, or with a flag other than TRUE or FALSE,
  // is skipped while the other lines are kept. The last line has no newline and is still read.
  const auto back = ParseBrowserContext(
      "TVX-BrowserContext 1\nURL http://a.example/\n\n"
      "a.example\tFALSE\t/\tFALSE\t0\tone\t1\n"
      "garbage\n"
      "a.example\tMAYBE\t/\tFALSE\t0\ttwo\t2\n"
      "a.example\tFALSE\t/\tFALSE\t0\tthree\t3");
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->Context.Cookies.size(), 2u);
  EXPECT_EQ(back->Context.Cookies[0].Name, "one");
  EXPECT_EQ(back->Context.Cookies[1].Name, "three");
}

TEST(BrowserContext, SendableUserAgent) {
  // Empty text, text one byte over the limit, text with bytes above ASCII and text with a tab are
  // all refused. Text of exactly kMaxUserAgentLength bytes is accepted.
  EXPECT_TRUE(IsSendableUserAgent(kAgent));
  EXPECT_TRUE(IsSendableUserAgent(std::string(kMaxUserAgentLength, 'a')));
  EXPECT_FALSE(IsSendableUserAgent(""));
  EXPECT_FALSE(IsSendableUserAgent(std::string(kMaxUserAgentLength + 1, 'a')));
  EXPECT_FALSE(IsSendableUserAgent("caf\xc3\xa9"));
  EXPECT_FALSE(IsSendableUserAgent("a\tb"));
}

}  // namespace
