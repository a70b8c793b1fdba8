#include "app/VersionFile.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/Text.h"
#include "engine/URL.h"

namespace {

constexpr TVersionNumbers kOwn = {1, 0, 1, 299};

TEST(VersionFile, VersionsAreFourNumbersThatFitAnInteger) {
  const struct {
    const char* Text;
    bool Valid;
    TVersionNumbers Numbers;
  } cases[] = {
      {"1.0.1.299", true, {1, 0, 1, 299}},
      {"  2.10.0.7 \t", true, {2, 10, 0, 7}},
      {"0.0.0.0", true, {0, 0, 0, 0}},
      {"007.0.0.1", true, {7, 0, 0, 1}},
      {"2147483647.0.0.0", true, {2147483647, 0, 0, 0}},
      {"2147483648.0.0.0", false, {}},            // one more than an integer holds
      {"1.0.99999999999999999999.0", false, {}},  // far more
      {"1.0.1", false, {}},
      {"1.0.1.299.5", false, {}},
      {"1..1.299", false, {}},
      {"1.0.1.", false, {}},
      {".1.0.1", false, {}},
      {"1.0.-1.299", false, {}},
      {"1.0.+1.299", false, {}},
      {"1.0. 1.299", false, {}},
      {"1,0,1,299", false, {}},
      {"v1.0.1.299", false, {}},
      {"1.0.1.299a", false, {}},
      {"", false, {}},
      {"\xEF\xBB\xBF"
       "1.0.1.299",
       false,
       {}},  // a byte-order mark is no digit
  };
  for (const auto& c : cases) {
    const auto version = ParseVersion(c.Text);
    EXPECT_EQ(version.has_value(), c.Valid) << c.Text;
    if (version && c.Valid) {
      EXPECT_EQ(*version, c.Numbers) << c.Text;
    }
  }
}

TEST(VersionFile, AllFourNumbersAreComparedInOrder) {
  const struct {
    TVersionNumbers Remote;
    bool Newer;
  } cases[] = {
      {{1, 0, 1, 299}, false},  // the same
      {{1, 0, 1, 300}, true},  {{1, 0, 1, 298}, false},
      {{1, 0, 2, 0}, true},  // the third number decides: newer although the fourth is lower
      {{1, 0, 2, 300}, true},  {{1, 0, 5, 299}, true},
      {{1, 0, 0, 999}, false},  // an older third number is not made up by the fourth
      {{1, 1, 0, 0}, true},    {{0, 9, 9, 9999}, false},
      {{2, 0, 0, 0}, true},    {{1, 0, 0, 300}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsNewerVersion(c.Remote, kOwn), c.Newer)
        << c.Remote[0] << '.' << c.Remote[1] << '.' << c.Remote[2] << '.' << c.Remote[3];
}

TEST(VersionFile, LinesDescriptionAndSeparator) {
  const std::string separator(kVersionFileSeparator);
  const struct {
    std::string Bytes;
    TVersionFileStatus Status;
    std::string InstallerURL;
    std::string Description;
  } cases[] = {
      {"1.0.2.0\r\nhttp://127.0.0.1/setup.bin\r\nFaster downloads.\r\nFewer bugs.\r\n",
       TVersionFileStatus::Ok, "http://127.0.0.1/setup.bin", "Faster downloads.\r\nFewer bugs."},
      // Bare line feeds, blanks around the lines.
      {" 1.0.2.0 \n  http://127.0.0.1/s.bin \nNew.\n", TVersionFileStatus::Ok,
       "http://127.0.0.1/s.bin", "New."},
      // What follows the separator is not shown.
      {"1.0.2.0\r\nhttp://127.0.0.1/s.bin\r\nShown.\r\n" + separator + "\r\nHidden.\r\n",
       TVersionFileStatus::Ok, "http://127.0.0.1/s.bin", "Shown."},
      {"1.0.2.0\r\nhttp://127.0.0.1/s.bin\r\n" + separator + "\r\nHidden.", TVersionFileStatus::Ok,
       "http://127.0.0.1/s.bin", ""},
      // A line that only holds the separator among other text is no separator.
      {"1.0.2.0\r\nu\r\nSee " + separator + " here.", TVersionFileStatus::Ok, "u",
       "See " + separator + " here."},
      {"1.0.2.0", TVersionFileStatus::Ok, "", ""},
      {"1.0.2.0\r\n", TVersionFileStatus::Ok, "", ""},
      {"1.0.2.0\r\nhttp://127.0.0.1/s.bin", TVersionFileStatus::Ok, "http://127.0.0.1/s.bin", ""},
      {"1.0.2.0\r\nhttp://127.0.0.1/s.bin\r\n\r\n   \r\n", TVersionFileStatus::Ok,
       "http://127.0.0.1/s.bin", ""},
      {"", TVersionFileStatus::NoVersion, "", ""},
      {"\r\n1.0.2.0\r\n", TVersionFileStatus::NoVersion, "", ""},
      {"<html><body>Not found</body></html>", TVersionFileStatus::NoVersion, "", ""},
      {std::string("1.0\0.2.0\r\nx", 11), TVersionFileStatus::NoVersion, "", ""},
      {std::string(kMaxVersionFileSize + 1, '1'), TVersionFileStatus::TooLarge, "", ""},
  };
  for (const auto& c : cases) {
    const TVersionFileResult result = ParseVersionFile(c.Bytes);
    EXPECT_EQ(result.Status, c.Status) << c.Bytes.substr(0, 60);
    EXPECT_EQ(result.File.InstallerURL, c.InstallerURL) << c.Bytes.substr(0, 60);
    EXPECT_EQ(result.File.Description, c.Description) << c.Bytes.substr(0, 60);
  }
}

TEST(VersionFile, ALongDescriptionIsCutAtACharacter) {
  // Two-byte letters: a cut in the middle of one would leave a broken character.
  std::string letters;
  for (std::size_t i = 0; i < kMaxDescriptionLength; ++i)
    letters += "\xD0\xAF";
  const TVersionFileResult result = ParseVersionFile("1.0.2.0\r\nhttp://127.0.0.1/s\r\n" + letters);
  ASSERT_EQ(result.Status, TVersionFileStatus::Ok);
  const std::string& d = result.File.Description;
  ASSERT_LE(d.size(), kMaxDescriptionLength + 3);
  ASSERT_TRUE(d.ends_with("..."));
  const std::string kept = d.substr(0, d.size() - 3);
  EXPECT_EQ(kept.size() % 2, 0u);
  EXPECT_EQ(kept, letters.substr(0, kept.size()));
}

TEST(VersionFile, TheVerdictNeverOffersAnAddressThatIsNoDownload) {
  const struct {
    const char* Bytes;
    TUpdateVerdict Verdict;
  } cases[] = {
      {"1.0.2.0\r\nhttp://127.0.0.1/setup.bin\r\nNew.", TUpdateVerdict::Offer},
      {"1.0.1.300\r\nftp://127.0.0.1/setup.bin\r\nNew.", TUpdateVerdict::Offer},
      {"1.0.1.299\r\nhttp://127.0.0.1/setup.bin\r\nSame.", TUpdateVerdict::Latest},
      {"1.0.1.298\r\nhttp://127.0.0.1/setup.bin\r\nOlder.", TUpdateVerdict::Latest},
      {"1.0.1.299\r\ngarbage", TUpdateVerdict::Latest},  // not newer: the address is unused
      {"1.0.2.0\r\nhttp://127.0.0.1/setup.bin", TUpdateVerdict::Silent},
      {"1.0.2.0\r\nhttp://127.0.0.1/setup.bin\r\n<5C0E9A41-7B3D-4F26-9E81-2D64B7A0C3F5>\r\nx",
       TUpdateVerdict::Silent},
      {"1.0.2.0\r\n\r\nNew.", TUpdateVerdict::Error},
      {"1.0.2.0\r\nnot an address\r\nNew.", TUpdateVerdict::Error},
      {"1.0.2.0\r\nhttp://127.0.0.1/<script>\r\nNew.", TUpdateVerdict::Error},
      {"1.0.2.0\r\nhttp://127.0.0.1/a\x01"
       "b\r\nNew.",
       TUpdateVerdict::Error},
      {"1.0.2.0\r\njavascript:alert(1)//x.y\r\nNew.", TUpdateVerdict::Error},
      {"1.0.2.0\r\n127.0.0.1/setup.bin\r\nNew.", TUpdateVerdict::Error},  // no scheme
      {"1.0.2.0\r\nHTTP://127.0.0.1/setup.bin\r\nNew.", TUpdateVerdict::Offer},
      {"1.0.2\r\nhttp://127.0.0.1/setup.bin\r\nNew.", TUpdateVerdict::Error},
      {"99999999999.0.0.0\r\nhttp://127.0.0.1/setup.bin\r\nNew.", TUpdateVerdict::Error},
      {"", TUpdateVerdict::Error},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JudgeVersionFile(ParseVersionFile(c.Bytes), kOwn), c.Verdict) << c.Bytes;
}

// Any bytes: no crash, and what comes out keeps the promises the check relies on.
TEST(VersionFile, RandomFilesKeepThePromises) {
  std::mt19937 random(20261215);
  const std::string pieces[] = {
      "1",  "0",          "299",         ".",      "\r\n", "\n",   "\r", " ",
      "\t", "http://",    "127.0.0.1",   "/",      "\xD0", "\xAF", "\0", "<",
      ">",  "2147483648", "99999999999", "ftp://", "a",    "%",    ":"};
  int offers = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string bytes;
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      if (random() % 4 == 0)
        bytes += static_cast<char>(random() % 256);
      else
        bytes += pieces[random() % std::size(pieces)];
    }
    // Most files start with a valid version, many with an address after it, so that the
    // later lines get read and offers get made.
    if (round % 4 != 0) {
      const std::string address = random() % 2 == 0 ? "http://127.0.0.1/" : "";
      bytes = std::to_string(random() % 3) + ".0.1." + std::to_string(random() % 400) + "\r\n" +
              address + bytes;
    }
    const TVersionFileResult result = ParseVersionFile(bytes);
    const TUpdateVerdict verdict = JudgeVersionFile(result, kOwn);
    if (result.Status == TVersionFileStatus::Ok) {
      ASSERT_EQ(ParseVersion(result.File.VersionText), result.File.Version) << bytes;
      ASSERT_LE(result.File.Description.size(), kMaxDescriptionLength + 3) << bytes;
    } else {
      ASSERT_EQ(verdict, TUpdateVerdict::Error) << bytes;
    }
    if (verdict == TUpdateVerdict::Offer) {
      ++offers;
      ASSERT_TRUE(TURL(result.File.InstallerURL).Valid) << bytes;
      const std::string lower = LowerCase(result.File.InstallerURL);
      ASSERT_TRUE(lower.starts_with("http://") || lower.starts_with("ftp://")) << bytes;
      ASSERT_TRUE(IsNewerVersion(result.File.Version, kOwn)) << bytes;
      ASSERT_FALSE(result.File.Description.empty()) << bytes;
    }
  }
  // The generator does reach the offer, so the checks above were made.
  EXPECT_GT(offers, 0);
}

TEST(VersionFile, TheAutomaticCheckIsDueWhenTheIntervalHasPassed) {
  const std::int64_t today = 46000;
  const struct {
    bool UseAutoFU;
    int Interval;
    std::string LastFUDate;
    bool Due;
  } cases[] = {
      {true, 5, "", true},  // never checked
      {true, 5, std::to_string(today - 4), false},
      {true, 5, std::to_string(today - 5), true},
      {true, 5, std::to_string(today - 400), true},
      {true, 5, std::to_string(today), false},
      {true, 1, std::to_string(today - 1), true},
      {true, 5, std::to_string(today + 3), false},  // a clock set back: waits
      {true, 5, "yesterday", true},                 // unreadable: due
      {true, 5, "99999999999999999999", true},      // too large to be a day: unreadable
      {true, 5, "-3", true},
      {true, 2147483647, std::to_string(today), false},  // no overflow in the sum
      {false, 5, "", false},
      {false, 5, std::to_string(today - 400), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UpdateCheckDue(c.UseAutoFU, c.Interval, c.LastFUDate, today), c.Due)
        << c.UseAutoFU << ' ' << c.Interval << ' ' << c.LastFUDate;
}

}  // namespace
