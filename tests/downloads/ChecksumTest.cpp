// Expected checksums as users type them and as the list file keeps them.

#include "base/Checksum.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/TextFormat.h"
#include "downloads/ListFileFormat.h"
#include "fakes/ListRig.h"
#include "fakes/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// These hold 64, 32 and 40 hex digits, and kSha512 is kSha256 twice, 128 digits. Bare digits are
// assigned an algorithm by their count.
const std::string kSha256 = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
const std::string kMd5 = "7707d6ae4e027c70eea2a935c2296f21";
const std::string kSha1 = "34aa973cd4c4daa4f61eeb2bdbad27316534016f";
const std::string kSha512 = kSha256 + kSha256;

// Raises only a to f, which is enough for hex digit strings; every other character stays as it is.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

TEST(Checksum, TheAddDialogTakesEveryFormItOffers) {
  struct TCase {
    std::string Input;
    TChecksumError Error;
    std::string Stored;  // when taken
  };
  // Each case gives the typed input, the expected refusal, and on success the stored form, which
  // is always a lowercase algorithm name, a colon and lowercase digits.
  const TCase cases[] = {
      {"sha256:" + kSha256, TChecksumError::None, "sha256:" + kSha256},
      {"  SHA-256 : " + Upper(kSha256) + " ", TChecksumError::None, "sha256:" + kSha256},
      {"Sha512:" + kSha512, TChecksumError::None, "sha512:" + kSha512},
      {"sha-1:" + kSha1, TChecksumError::None, "sha1:" + kSha1},
      {"MD5:" + Upper(kMd5), TChecksumError::None, "md5:" + kMd5},
      // The digits alone: the algorithm follows from their number.
      {kSha256, TChecksumError::None, "sha256:" + kSha256},
      {Upper(kMd5), TChecksumError::None, "md5:" + kMd5},
      {kSha1, TChecksumError::None, "sha1:" + kSha1},
      {kSha512, TChecksumError::None, "sha512:" + kSha512},
      // Lines of sums files, in text and in binary mode.
      {kSha256 + "  tool-1.0.tar.gz", TChecksumError::None, "sha256:" + kSha256},
      {kMd5 + " *tool-1.0.tar.gz\n", TChecksumError::None, "md5:" + kMd5},
      {"", TChecksumError::Empty, ""},
      {" \t ", TChecksumError::Empty, ""},
      {"crc32:1234abcd", TChecksumError::UnknownAlgorithm, ""},
      {"sha256:" + kSha256.substr(2), TChecksumError::WrongLength, ""},
      {"md5:" + kSha256, TChecksumError::WrongLength, ""},
      {"sha256:", TChecksumError::WrongLength, ""},
      {kSha256 + "0", TChecksumError::WrongLength, ""},
      {"12345", TChecksumError::WrongLength, ""},
      {"g" + kMd5.substr(1), TChecksumError::NotHex, ""},
      {kSha256 + " tool.tar.gz", TChecksumError::NotHex, ""},  // one blank: no sums line
      {"sha256:" + kSha256.substr(1) + "\xD0", TChecksumError::NotHex, ""},
  };
  for (const TCase& c : cases) {
    const TChecksumParse parse = ParseChecksumInput(c.Input);
    EXPECT_EQ(parse.Error, c.Error) << c.Input;
    // A value is present exactly when there is no error.
    EXPECT_EQ(parse.Value.has_value(), c.Error == TChecksumError::None) << c.Input;
    if (parse.Value) {
      EXPECT_EQ(parse.Value->Stored(), c.Stored) << c.Input;
      // The stored form must parse back to the same value through the stricter ParseChecksum,
      // which reads the list file.
      EXPECT_EQ(ParseChecksum(parse.Value->Stored()).Value, parse.Value) << c.Input;
    }
  }
}

// ParseChecksum refuses bare digits and sums lines as UnknownAlgorithm. It takes the prefix in any
// case and keeps Hex lowercase.
TEST(Checksum, TheCommandLineFormNeedsItsAlgorithm) {
  EXPECT_EQ(ParseChecksum(kSha256).Error, TChecksumError::UnknownAlgorithm);
  EXPECT_EQ(ParseChecksum(kSha256 + "  name").Error, TChecksumError::UnknownAlgorithm);
  ASSERT_TRUE(ParseChecksum("SHA256:" + Upper(kSha256)).Value);
  EXPECT_EQ(ParseChecksum("SHA256:" + Upper(kSha256)).Value->Hex, kSha256);
}

TEST(Checksum, ADigestMatchesInEitherCase) {
  const TChecksum checksum = *ParseChecksum("md5:" + Upper(kMd5)).Value;
  EXPECT_TRUE(checksum.Matches(kMd5));
  EXPECT_TRUE(checksum.Matches(Upper(kMd5)));
  // Still 32 digits, but shifted one place, so the length alone cannot make it match.
  EXPECT_FALSE(checksum.Matches(kMd5.substr(1) + "0"));
  EXPECT_FALSE(checksum.Matches(""));
}

TEST(Checksum, EveryRefusalHasItsMessageInBothLanguages) {
  // texts is local to each pass, so the current language is reset to nullptr before it is
  // destroyed.
  for (const char* language : {"English", "Russian"}) {
    TLanguage texts;
    ASSERT_TRUE(texts.LoadLanguage(
        (SourceDir() / "data/Languages" / (std::string(language) + ".lng")).string()));
    SetCurrentLanguage(&texts);
    for (const TChecksumError error : {TChecksumError::Empty, TChecksumError::UnknownAlgorithm,
                                       TChecksumError::NotHex, TChecksumError::WrongLength}) {
      // Every refusal except Empty must quote the input it refuses.
      const std::string text = ChecksumErrorText(error, "xyz:1");
      EXPECT_FALSE(text.empty()) << language;
      if (error != TChecksumError::Empty) {
        EXPECT_NE(text.find("xyz:1"), std::string::npos) << language << ": " << text;
      }
    }
    // Message numbers 20130 through 20143, 14 texts, must exist in each language file.
    for (int number = 20130; number <= 20143; ++number)
      EXPECT_FALSE(texts.GetText(lsDownloadMessages, number).empty()) << language << number;
    SetCurrentLanguage(nullptr);
  }
}

// An older list has no checksums; one whose checksum was spoilt keeps its entry without it.
TEST(Checksum, TheListFileKeepsOnlyValidChecksums) {
  TListRig rig;
  // Builds one DownloadFile element with CRLF line ends; checksum is an optional, already indented
  // Checksum line.
  const auto entry = [](const std::string& id, const std::string& checksum) {
    return " <DownloadFile>\r\n  <ID>" + id + "</ID>\r\n  <URL>http://h/" + id +
           "</URL>\r\n  <State>0</State>\r\n" + checksum + " </DownloadFile>\r\n";
  };
  // Four entries: no checksum, a valid uppercase SHA-256, a two-digit one, and an escaped markup
  // value.
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DownloadList NextID=\"5\">\r\n" +
      entry("1", "") + entry("2", "  <Checksum>SHA256:" + Upper(kSha256) + "</Checksum>\r\n") +
      entry("3", "  <Checksum>sha256:12</Checksum>\r\n") +
      entry("4", "  <Checksum>&lt;b&gt;</Checksum>\r\n") + "</DownloadList>\r\n";
  ASSERT_TRUE(WriteFileBytes(rig.ListPath(), text));
  TDownloadQueue read(&rig.Options);
  ASSERT_TRUE(read.LoadFromFile(rig.ListPath(), true).Ok());
  ASSERT_EQ(read.Count(), 4);
  EXPECT_EQ(read.At(0)->Checksum, "");
  // The valid checksum is kept, with its prefix and digits lowered.
  EXPECT_EQ(read.At(1)->Checksum, "sha256:" + kSha256);
  EXPECT_EQ(read.At(2)->Checksum, "");
  // The markup value is dropped: after unescaping it is no checksum.
  EXPECT_EQ(read.At(3)->Checksum, "");
}

// The check sits between the last byte and the rename: a platform that cannot hash leaves the
// download unfinished, its bytes under the partial name, and offers to fetch it again.
TEST(Checksum, AFileThatCannotBeCheckedIsNotReportedDownloaded) {
  // The single question is answered once with No and once with Yes.
  for (const int answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    TListRig rig;
    rig.Window.Answers = {answer};
    TDownloadEntry* e = rig.Add("a.zip");
    ASSERT_NE(e, nullptr);
    e->Checksum = "md5:" + kMd5;
    rig.Finish(*e, "new");
    // Lets the fake clock's timed work run, so the finished bytes reach the check.
    rig.Fake.Advance(600);

    EXPECT_TRUE(rig.Window.Completions.empty());
    EXPECT_FALSE(fs::exists(rig.Folder / "a.zip"));
    // The note is text 20142 with its placeholder filled by the algorithm name.
    const std::string note = FillPlaceholders(Text(lsDownloadMessages, 20142), "MD5");
    ASSERT_EQ(rig.Window.Messages.size(), 1u);
    EXPECT_NE(rig.Window.Messages[0].Text.find(note), std::string::npos);
    EXPECT_EQ(rig.Window.Messages[0].Caption, Text(lsDownloadMessages, 20130));
    EXPECT_NE(rig.Window.Messages[0].Text.find(Text(lsDownloadMessages, 20143)), std::string::npos);
    if (answer == mrNo) {
      EXPECT_EQ(e->ChecksumNote, note);
      EXPECT_EQ(e->State, dsError);
      // With No, the bytes stay under the partial name, and the list is written with the entry's
      // new state.
      EXPECT_EQ(TListRig::ReadFile(rig.Folder / "a.zip.TVXf"), "new");
      EXPECT_NE(TListRig::ReadFile(rig.ListPath()).find("<State>4</State>"), std::string::npos);
    } else {
      // Fetched again from the start: the kept bytes are gone and the entry is under way.
      EXPECT_TRUE(e->State == dsDownloading || e->State == dsWaiting) << e->State;
      EXPECT_TRUE(e->ChecksumNote.empty());
      // With Yes, the partial file no longer holds the checked bytes.
      EXPECT_NE(TListRig::ReadFile(rig.Folder / "a.zip.TVXf"), "new");
    }
  }
}

}  // namespace
