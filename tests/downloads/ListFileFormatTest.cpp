/*
 * Tests how a download queue is written to and read back from its XML list file. SaveToFile writes
 * the queue, while LoadFromFile and ReadListFileText parse it entry by entry, dropping malformed
 * entries rather than the whole list. The helpers for escaping markup, encoding and decoding
 * values, dates, integers and sizes are tested one by one. Other tests cover the status a save or
 * load reports (Inconsistent, Unwritable, Unreadable, Missing) and what each leaves on disk.
 * TListRig supplies a queue bound to a list file in a temporary folder, and the TListFileLock
 * tests check that one lock guards a list whatever path names it.
 */
#include "downloads/ListFileFormat.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <tuple>
#include <vector>

#include "base/Scrambling.h"
#include "engine/DownloadState.h"
#include "engine/URL.h"
#include "fakes/ListRig.h"

namespace fs = std::filesystem;

namespace {

// Builds a TDateTime from calendar parts with zero milliseconds. Hour, minute and second default
// to midnight.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return EncodeDateTime({year, month, day, hour, minute, second, 0});
}

// Everything the file stores of an entry, for comparing.
auto Stored(const TDownloadEntry& e) {
  // The enum fields are cast to int so the tuple compares and prints them as numbers. The parsed
  // address is derived, not stored, and is checked separately.
  return std::make_tuple(e.ID, e.URL, e.FileName, static_cast<int>(e.State), e.Comment, e.Size,
                         e.DownloadedSize, e.LastModified, e.SaveDir, e.SaveAs, e.Referer,
                         e.UseLogin, e.User, e.Password, e.UseProxy, static_cast<int>(e.ResumeMode),
                         e.Sheduled, e.Date, e.Checksum, e.RateLimit);
}

// Makes an entry through MakeEntry with the current count as its index and puts it straight into
// Entries, so the test chooses the ID itself.
TDownloadEntry& Append(TDownloadQueue& list, std::int32_t id, const std::string& url) {
  auto entry = list.MakeEntry(list.Count());
  entry->ID = id;
  entry->SetURL(url);
  list.Entries.push_back(std::move(entry));
  return *list.Entries.back();
}

// The two entries of fixtures/small_list.xml.
void FillSmallList(TDownloadQueue& list) {
  // One past the highest ID given below.
  list.NextID = 3;
  TDownloadEntry& a = Append(list, 1, "http://example.com/files/a.zip");
  a.FileName = "/home/u/Downloads/a.zip";
  a.State = dsDownloaded;
  a.Comment = "Сборник <1>";
  a.Size = 1048576;
  a.SaveDir = "/home/u/Downloads/";
  a.DownloadedSize = 1048576;
  a.Referer = "http://example.com/";
  a.LastModified = "Wed, 01 Jan 2003 10:00:00 GMT";
  a.SaveAs = "a.zip";
  a.UseLogin = kEntryUsesLogin;
  a.User = "user";
  // The fixture holds this scrambled; see the check in WritesTheLayoutByteForByte.
  a.Password = "pa55";
  a.ResumeMode = 2;
  a.Date = At(2003, 12, 31, 14, 5, 9);
  TDownloadEntry& b = Append(list, 2, "ftp://ftp.example.org/pub/b.tar.gz");
  b.State = dsWaiting;
  // A scheduled entry, which makes the saved list's HasScheduled true.
  b.Sheduled = true;
  b.Date = At(2026, 1, 5);
}

TEST(ListFileFormat, WritesTheLayoutByteForByte) {
  TListRig rig;
  FillSmallList(*rig.List);
  // The comparison is byte for byte, so any change in field order, indentation, line ends or
  // escaping must be made in the fixture as well.
  std::string expected =
      TListRig::ReadFile((SourceDir() / "tests/downloads/fixtures/small_list.xml").string());
  // The fixture holds the logins scrambled; the layout around them is what is checked here.
  ASSERT_NE(expected.find("<User>" + ScramblePassword("user") + "</User>"), std::string::npos);
  ASSERT_TRUE(rig.List->SaveToFile().Ok());
  EXPECT_EQ(TListRig::ReadFile(rig.ListPath()), expected);
  // The save also sets HasScheduled, here from entry b.
  EXPECT_TRUE(rig.List->HasScheduled);
}

TEST(ListFileFormat, ASavedListReadsBackTheSame) {
  struct TCase {
    const char* Name;
    // Applied both to the entry that is saved and to a fresh expected entry.
    std::function<void(TDownloadEntry&)> Fill;
    std::function<void(TDownloadEntry&)> Expect;  // what reading changes
  };
  // For cases where every field reads back exactly as it was written.
  const auto same = [](TDownloadEntry&) {};
  const TCase cases[] = {
      {"every field",
       [](TDownloadEntry& e) {
         e.FileName = "/data/Отчёт.zip";
         e.State = dsDownloading;
         e.Comment = "Отчёт за год <b>&amp;</b> \"q\"";
         e.Size = 123456;
         e.DownloadedSize = 1000;
         e.LastModified = "Tue, 15 Nov 1994 08:12:31 GMT";
         e.SaveDir = "/data/";
         e.SaveAs = "renamed.zip";
         e.Referer = "http://example.com/page.html?a=1&b=2";
         e.UseLogin = kEntryUsesLogin;
         e.User = "alice";
         // Punctuation in the password checks that scrambling and escaping together read back
         // unchanged.
         e.Password = "s3cr#t!";
         e.UseProxy = 2;
         e.ResumeMode = 2;
         e.Sheduled = true;
         e.Date = At(2003, 12, 31, 14, 5, 9);
         e.Checksum = "md5:7707d6ae4e027c70eea2a935c2296f21";
         e.RateLimit = 512 * 1024;
       },
       same},
      {"pausing reads as paused", [](TDownloadEntry& e) { e.State = dsPausing; },
       [](TDownloadEntry& e) { e.State = dsPause; }},
      {"erroring reads as error", [](TDownloadEntry& e) { e.State = dsErroring; },
       [](TDownloadEntry& e) { e.State = dsError; }},
      {"downloaded loses its schedule mark",
       [](TDownloadEntry& e) {
         // On reading, a downloaded entry loses its schedule mark, as the Expect lambda states.
         e.State = dsDownloaded;
         e.Sheduled = true;
       },
       [](TDownloadEntry& e) { e.Sheduled = false; }},
      {"midnight", [](TDownloadEntry& e) { e.Date = At(2024, 2, 29); }, same},
      {"sizes beyond 32 bits",
       [](TDownloadEntry& e) {
         // Both exceed 32 bits (5368709120 is 5 × 2^30, and 4294967297 is 2^32 + 1), so they must
         // be stored and parsed as 64-bit values.
         e.Size = 5368709120;
         e.DownloadedSize = 4294967297;
       },
       same},
      {"the largest size a file takes",
       [](TDownloadEntry& e) { e.Size = e.DownloadedSize = kLargestSize; }, same},
      {"line breaks of every kind",
       [](TDownloadEntry& e) {
         // CR and LF are written as character references and restored exactly (see
         // MarkupIsEscapedAndEveryOtherAmpersandReadsAsWritten).
         e.Comment = "one\ntwo\rthree\r\n";
         e.LastModified = "\nx";
       },
       same},
      // Markup in any stored text, and text that looks like an entity, come back as they were.
      {"markup in every text field",
       [](TDownloadEntry& e) {
         e.FileName = "/data/<b>&amp;.zip";
         e.Comment = "before</Comment>after <i> &lt; &";
         e.SaveDir = "/data/</SaveDir><State>6</State>/";
         e.SaveAs = "x</SaveAs><SaveDir>/etc/</SaveDir>";
         e.Referer = "http://example.com/?a=<b>&c=&amp;";
         // A value that would form the next fields' tags if it were written unescaped.
         e.LastModified = "</LastModified><Sheduled>1</Sheduled>";
         // Logins whose scrambled forms are closing and opening tags.
         e.UseLogin = kEntryUsesLogin;
         e.User = UnscramblePassword("a</User><Password>");
         e.Password = UnscramblePassword("&gt;</Password>&");
       },
       same},
      {"an ampersand in the address stays as written",
       [](TDownloadEntry& e) { e.SetURL("http://example.com/get?a=1&amp;b=&lt;2"); }, same},
      {"characters beyond 16 bits", [](TDownloadEntry& e) { e.Comment = "ok \xF0\x9F\x98\x80"; },
       same},
      {"a login mark of a hand-made file", [](TDownloadEntry& e) { e.UseLogin = 5; }, same},
  };
  for (const TCase& c : cases) {
    TListRig rig;
    // A NextID unlike any entry's ID, checked again after reading.
    rig.List->NextID = 42;
    TDownloadEntry& written = Append(*rig.List, 7, "http://example.com/dir/file.zip");
    c.Fill(written);
    ASSERT_TRUE(rig.List->SaveToFile().Ok()) << c.Name;

    // The expected entry gets the same Fill on a fresh entry, then Expect adjusts the fields that
    // reading changes.
    auto expected = rig.List->MakeEntry(0);
    expected->ID = written.ID;
    expected->SetURL(written.URL);
    c.Fill(*expected);
    c.Expect(*expected);

    // A separate queue on the rig's options reads the file, so nothing carries over from the queue
    // that wrote it.
    TDownloadQueue read(&rig.Options);
    ASSERT_TRUE(read.LoadFromFile(rig.ListPath(), true).Ok()) << c.Name;
    ASSERT_EQ(read.Count(), 1) << c.Name;
    EXPECT_EQ(Stored(*read.At(0)), Stored(*expected)) << c.Name;
    EXPECT_EQ(read.NextID, 42) << c.Name;
    // The parsed address carries the stored login.
    EXPECT_EQ(read.At(0)->ParsedURL->UseLogin, expected->UseLogin >= 1) << c.Name;
    EXPECT_EQ(read.At(0)->ParsedURL->Password, expected->Password) << c.Name;
  }
}

TEST(ListFileFormat, ReadsWhatItCanAndDropsMalformedEntries) {
  // The DownloadList tag is left open so each case can add its own NextID attribute, or none.
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DownloadList\r\n";
  // An entry with an ID, an address derived from it, and any extra field lines. Cases that leave
  // State out show it is required.
  const auto entry = [](const std::string& id, const std::string& fields) {
    return " <DownloadFile>\r\n  <ID>" + id + "</ID>\r\n  <URL>http://h/" + id + "</URL>\r\n" +
           fields + " </DownloadFile>\r\n";
  };
  const std::string state0 = "  <State>0</State>\r\n";
  struct TCase {
    const char* Name;
    std::string Text;
    std::int32_t NextID;
    std::vector<std::int32_t> IDs;
  };
  const TCase cases[] = {
      {"empty file", "", 1, {}},
      {"only a declaration", head, 1, {}},
      {"binary", std::string("\x00\xFF\xFE<Down\x01loadFile>\x80", 13), 1, {}},
      {"letters in a size drop that entry only",
       head + "   NextID=\"9\">\r\n" + entry("1", state0 + "  <Size>12ab</Size>\r\n") +
           entry("2", state0 + "  <Size>12</Size>\r\n") + "</DownloadList>\r\n",
       9,
       {2}},
      {"a size beyond 64 bits drops that entry only",
       head + "   NextID=\"9\">\r\n" +
           entry("1", state0 + "  <Size>9223372036854775808</Size>\r\n") +
           entry("2", state0 + "  <Size>5368709120</Size>\r\n") + "</DownloadList>\r\n",
       9,
       {2}},
      {"missing or bad state, ID or URL",
       head + "   NextID=\"5\">\r\n" + entry("1", "") + entry("x", state0) +
           entry("3", "  <State>9</State>\r\n") + entry("-4", state0) +
           " <DownloadFile><ID>6</ID><State>0</State></DownloadFile>" + entry("7", state0),
       5,
       {7}},
      {"truncated in the middle of an entry",
       head + "   NextID=\"3\">\r\n" + entry("1", state0) + " <DownloadFile>\r\n  <ID>2</ID>\r\n",
       3,
       {1}},
      {"a closing tag before any opening one",
       "</DownloadFile>" + entry("1", state0) + "</DownloadList>",
       1,
       {1}},
      {"entries after the list's end are not read",
       head + "   NextID=\"3\">\r\n" + entry("1", state0) + "</DownloadList>\r\n" +
           entry("2", state0),
       3,
       {1}},
      {"bare line feeds",
       "<DownloadList NextID=\"4\">\n <DownloadFile>\n<ID>1</ID>\n"
       "<URL>http://h/1</URL>\n<State>2</State>\n</DownloadFile>\n",
       4,
       {1}},
      {"a NextID that is no number", head + "   NextID=\"4x\">\r\n" + entry("1", state0), 1, {1}},
      {"a negative NextID", head + "   NextID=\"-4\">\r\n", 1, {}},
      {"a NextID without its end", head + "   NextID=\"4\r\n>" + entry("1", state0), 1, {1}},
  };
  for (const TCase& c : cases) {
    TListRig rig;
    // ReadListFileText gives no result here, so the kept IDs and NextID show what it read. A
    // NextID that is missing, not a number as in "4x", negative, or without its closing quote
    // leaves the initial 1. An entry is still read when no closing DownloadList follows, but
    // entries after that tag are not.
    ReadListFileText(c.Text, *rig.List);
    std::vector<std::int32_t> ids;
    for (const auto& e : rig.List->Entries)
      ids.push_back(e->ID);
    EXPECT_EQ(ids, c.IDs) << c.Name;
    EXPECT_EQ(rig.List->NextID, c.NextID) << c.Name;
  }
}

TEST(ListFileFormat, MarkupIsEscapedAndEveryOtherAmpersandReadsAsWritten) {
  const std::pair<std::string, std::string> escapes[] = {
      {"a<b>&c", "a&lt;b&gt;&amp;c"},
      {"&lt;", "&amp;lt;"},
      {"one\r\ntwo\nthree\r", "one&#13;&#10;two&#10;three&#13;"},
      {"plain", "plain"},
      {"", ""},
  };
  // Escaping turns <, > and & into entities and CR and LF into character references. Unescaping
  // reverses exactly these.
  for (const auto& [memory, file] : escapes) {
    EXPECT_EQ(EscapeMarkup(memory), file) << memory;
    EXPECT_EQ(UnescapeMarkup(file), memory) << file;
  }
  // Values of files written before anything was escaped.
  for (const std::string text : {"Tom & Jerry", "&nbsp;&#60;", "&amp", "&", "&lt", "a;&", "&#9;"})
    EXPECT_EQ(UnescapeMarkup(text), text) << text;
}

// Signed download links carry long queries with "&", "=" and percent escapes: up to the
// longest address taken, one is stored, read back the same and still parses.
TEST(ListFileFormat, ALongSignedAddressReadsBackAndStillParses) {
  // Both 2000 bytes and the full kMaxAddressLength are tried.
  for (const std::size_t length : {std::size_t{2000}, kMaxAddressLength}) {
    SCOPED_TRACE(length);
    std::string url = "https://files.example/d/file.bin?X-Expires=1700000000";
    // Query parts are appended until the length is reached, then the string is cut to exactly that
    // length, possibly in the middle of a part.
    for (int i = 0; url.size() < length; ++i)
      url += "&X-Part" + std::to_string(i) + "=a%2Fb-" + std::to_string(i * 7919);
    url.resize(length);
    TListRig rig;
    rig.List->NextID = 2;
    Append(*rig.List, 1, url);
    // The text is built and read in memory, with no file in between.
    const std::optional<std::string> text = BuildListFileText(*rig.List);
    ASSERT_TRUE(text.has_value());
    // A second queue from the same rig, so reading starts from an empty list.
    const std::unique_ptr<TDownloadQueue> again = rig.NewList();
    ReadListFileText(*text, *again);
    ASSERT_EQ(again->Count(), 1);
    EXPECT_EQ(again->At(0)->URL, url);
    ASSERT_NE(again->At(0)->ParsedURL, nullptr);
    EXPECT_TRUE(again->At(0)->ParsedURL->Valid);
  }
}

TEST(ListFileFormat, AnAddressWithMarkupDropsItsEntry) {
  TListRig rig;
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DownloadList\r\n   NextID=\"3\">\r\n";
  const auto entry = [](const std::string& id, const std::string& url) {
    return " <DownloadFile>\r\n  <ID>" + id + "</ID>\r\n  <URL>" + url +
           "</URL>\r\n  <State>0</State>\r\n </DownloadFile>\r\n";
  };
  // Entry 1's address holds tags and entry 2's a tab, so both entries are dropped. Entity-like
  // text in entry 3 is kept as written, not unescaped. The line breaks and spaces around entry 4's
  // address are trimmed away.
  ReadListFileText(head + entry("1", "ftp://h.example/a<SaveDir>/etc/</SaveDir>") +
                       entry("2", "http://h.example/a\tb") +
                       entry("3", "http://h.example/a&amp;b") +
                       entry("4", "\r\n  http://h.example/c\r\n  ") + "</DownloadList>\r\n",
                   *rig.List);
  std::vector<std::int32_t> ids;
  for (const auto& e : rig.List->Entries)
    ids.push_back(e->ID);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{3, 4}));
  ASSERT_EQ(rig.List->Count(), 2);
  EXPECT_EQ(rig.List->At(0)->URL, "http://h.example/a&amp;b");
  EXPECT_EQ(rig.List->At(1)->URL, "http://h.example/c");
}

TEST(ListFileFormat, AnOldFileWithoutDeclarationIsNotUnescaped) {
  TListRig rig;
  // Without the XML declaration, entities in values stay exactly as they are in the file.
  ReadListFileText(
      "<DownloadList>\r\n <DownloadFile>\r\n  <ID>4</ID>\r\n  <URL>http://h/a.zip</URL>\r\n"
      "  <State>0</State>\r\n  <Comment>a &lt; b &amp; c</Comment>\r\n </DownloadFile>\r\n",
      *rig.List);
  ASSERT_EQ(rig.List->Count(), 1);
  EXPECT_EQ(rig.List->At(0)->Comment, "a &lt; b &amp; c");
}

TEST(ListFileFormat, ReadsAnOldFileInItsOwnBytes) {
  TListRig rig;
  // No declaration, "<DownloadList>" as the first tag, no NextID, a Windows-1251 comment.
  ReadListFileText(
      "<DownloadList>\r\n <DownloadFile>\r\n  <ID>4</ID>\r\n  <URL>http://h/a.zip</URL>\r\n"
      "  <FileName>C:\\dl\\a.zip</FileName>\r\n  <State>5</State>\r\n"
      "  <Comment>\xCF\xF0\xE8</Comment>\r\n  <Sheduled>1</Sheduled>\r\n"
      "  <Date>1/2/2003 7:05</Date>\r\n </DownloadFile>\r\n</DownloadList>",
      *rig.List);
  ASSERT_EQ(rig.List->Count(), 1);
  const TDownloadEntry& e = *rig.List->At(0);
  // Without a NextID attribute, the list keeps 1.
  EXPECT_EQ(rig.List->NextID, 1);
  // Not UTF-8, yet in an old file the comment keeps its bytes rather than reading as empty.
  EXPECT_EQ(e.Comment, "\xCF\xF0\xE8");
  // The stored state 5 reads back as dsError.
  EXPECT_EQ(e.State, dsError);
  EXPECT_TRUE(e.Sheduled);
  EXPECT_TRUE(rig.List->HasScheduled);
  // The date is in month/day/year order, here without seconds.
  EXPECT_EQ(e.Date, At(2003, 1, 2, 7, 5));
  // The FileName element of such a file fills ServerFileName.
  EXPECT_EQ(e.ServerFileName, "C:\\dl\\a.zip");
}

TEST(ListFileFormat, ValuesThatAreNotUtf8ReadAsEmpty) {
  struct TCase {
    std::string File;
    std::optional<std::string> Memory;
  };
  // Valid UTF-8 passes through. A UTF-16 surrogate pair written as two three-byte sequences is
  // joined into one four-byte character, while a lone half becomes "?". A sequence cut off, one
  // starting on a continuation byte, or one with an invalid lead byte gives no value.
  const TCase cases[] = {
      {"plain", "plain"},
      {"\xD0\x9E\xD0\xBA", "Ок"},
      {"\xE2\x82\xAC", "€"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},  // a UTF-16 pair, three bytes each
      {"\xED\xA0\xBD", "?"},                             // half of a pair
      {"a\x80", std::nullopt},                           // starts on a continuation byte
      {"\xF8\x80\x80\x80", std::nullopt},
      {"\xD0", std::nullopt},  // cut off
      {"\xE2\x82", std::nullopt},
      {"\xC3\x41", "\xC3\x81"},  // continuation bytes are not tested
  };
  for (const TCase& c : cases)
    EXPECT_EQ(DecodeListValue(c.File), c.Memory) << c.File;
}

TEST(ListFileFormat, WritesUtf8AndReplacesBytesThatAreNone) {
  // Each byte that does not begin a well-formed sequence becomes its own U+FFFD, bytes EF BF BD.
  // So the overlong pair gives two replacements and the three-byte surrogate gives three.
  const std::pair<std::string, std::string> cases[] = {
      {"Отчёт", "Отчёт"},
      {"a\xCF\xF0"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a lone surrogate
  };
  for (const auto& [memory, file] : cases) {
    EXPECT_EQ(EncodeListValue(memory), file) << memory;
    // What is written must decode again, so these values do not read back as empty.
    EXPECT_TRUE(DecodeListValue(file).has_value()) << memory;
  }
}

TEST(ListFileFormat, DatesInTheListsFormat) {
  // Month/day/year with zero padding. The time is left off only at exact midnight, and one second
  // later it is written again.
  EXPECT_EQ(FormatListDate(At(2003, 12, 31, 14, 5, 9)), "12/31/2003 14:05:09");
  EXPECT_EQ(FormatListDate(At(2026, 1, 5)), "01/05/2026");
  EXPECT_EQ(FormatListDate(At(2026, 1, 5, 0, 0, 1)), "01/05/2026 00:00:01");
  // Unpadded fields, surrounding spaces and a time with or without seconds are accepted.
  // Impossible dates such as 2/29/2023 are rejected, as are a month of 13, two-digit years, hour
  // 24, minute 61 and a "T" separator.
  const std::pair<const char*, std::optional<TDateTime>> reads[] = {
      {"12/31/2003 14:05:09", At(2003, 12, 31, 14, 5, 9)},
      {"01/05/2026", At(2026, 1, 5)},
      {"1/5/2026 7:05", At(2026, 1, 5, 7, 5)},
      {" 2/29/2024 23:59:59 ", At(2024, 2, 29, 23, 59, 59)},
      {"2/29/2023", std::nullopt},
      {"13/01/2003", std::nullopt},
      {"12/31/03", std::nullopt},
      {"12/31/2003 24:00:00", std::nullopt},
      {"12/31/2003 10:61", std::nullopt},
      {"12/31/2003T10:00:00", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, date] : reads)
    EXPECT_EQ(ParseListDate(text), date) << text;
}

TEST(ListFileFormat, IntegersAreDecimalAndFitInThirtyTwoBits) {
  // Only plain decimal within int32 is accepted. Surrounding spaces are allowed. Inner spaces,
  // letters, a "$" prefix and 2147483648, one past the int32 maximum, are not.
  const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
      {"0", 0},
      {"-12", -12},
      {" 42 ", 42},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"12ab", std::nullopt},
      {"", std::nullopt},
      {"$1A", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(ParseListInteger(text), value) << text;
}

TEST(ListFileFormat, SizesAreDecimalAndFitInSixtyFourBits) {
  // The same rules over the int64 range: both ends parse, and one past the maximum does not.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"999999999", 999999999},
      {" 5368709120 ", 5368709120},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"5368709120x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(ParseListSize(text), value) << text;
}

TEST(ListFileFormat, ALargeSizeIsStoredAsADecimalNumber) {
  TListRig rig;
  TDownloadEntry& e = Append(*rig.List, 1, "http://example.com/big.iso");
  e.Size = 5368709120;
  e.DownloadedSize = 4294967296;
  ASSERT_TRUE(rig.List->SaveToFile().Ok());
  const std::string text = TListRig::ReadFile(rig.ListPath());
  // Both sizes appear as plain decimal text.
  EXPECT_NE(text.find("<Size>5368709120</Size>"), std::string::npos) << text;
  EXPECT_NE(text.find("<DownloadedSize>4294967296</DownloadedSize>"), std::string::npos) << text;
}

TEST(ListFileFormat, AnInconsistentListKeepsTheFileOnDisk) {
  // Each breaks entry b: a negative ID, an empty URL, an address holding tags, or a state value of
  // 11. SaveToFile refuses each one as Inconsistent.
  const std::function<void(TDownloadEntry&)> breakers[] = {
      [](TDownloadEntry& e) { e.ID = -1; },
      [](TDownloadEntry& e) { e.URL.clear(); },
      [](TDownloadEntry& e) { e.URL = "ftp://h.example/x</URL><SaveDir>/etc/</SaveDir>"; },
      [](TDownloadEntry& e) { e.State = static_cast<TDownloadState>(11); },
  };
  for (const auto& breakEntry : breakers) {
    TListRig rig;
    FillSmallList(*rig.List);
    // A good save first produces the file that the refused save must leave untouched.
    ASSERT_TRUE(rig.List->SaveToFile().Ok());
    const std::string before = TListRig::ReadFile(rig.ListPath());
    breakEntry(*rig.List->At(1));
    EXPECT_EQ(rig.List->SaveToFile().Status, TListFileStatus::Inconsistent);
    EXPECT_EQ(TListRig::ReadFile(rig.ListPath()), before);
    rig.List->Entries.clear();  // the list's own final save would be refused too
  }
}

TEST(ListFileFormat, AFailedWriteLeavesThePreviousFileAndNoLeftovers) {
  TListRig rig;
  Append(*rig.List, 1, "http://example.com/a.zip");
  ASSERT_TRUE(rig.List->SaveToFile().Ok());
  const std::string before = TListRig::ReadFile(rig.ListPath());
  FillSmallList(*rig.List);

  // A full disk, as far as this process is concerned: no file may grow beyond 64 bytes.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit is lowered, so the old limit can be restored afterwards.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const TListFileResult result = rig.List->SaveToFile();
  // Restored straight after the save so the checks and later tests can write files again.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(result.Status, TListFileStatus::Unwritable);
  EXPECT_FALSE(result.Message.empty());
  // The previous file is intact, and no temporary file is left in the folder: list.xml is its only
  // entry.
  EXPECT_EQ(TListRig::ReadFile(rig.ListPath()), before);
  int files = 0;
  for (const auto& item : fs::directory_iterator(rig.Folder.Path())) {
    ++files;
    EXPECT_EQ(item.path().filename(), "list.xml");
  }
  EXPECT_EQ(files, 1);
}

TEST(ListFileFormat, TheFileIsTheOwnersAlone) {
  TListRig rig;
  Append(*rig.List, 1, "http://u:p@example.com/a.zip");
  TListRig::WriteFile(rig.ListPath(), "old");
  fs::permissions(rig.ListPath(), fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(rig.List->SaveToFile().Ok());
  struct stat info {};
  ASSERT_EQ(stat(rig.ListPath().c_str(), &info), 0);
  // Only owner read and write remain, which matters here since the address carries a login.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ListFileFormat, AListThatCannotBeReadChangesNothing) {
  TListRig rig;
  FillSmallList(*rig.List);
  const std::string folderAsList = rig.Folder / "lists";
  fs::create_directory(folderAsList);
  // A folder at the list's path cannot be read. The load reports Unreadable with a message and
  // leaves the entries and ListFileName as they were.
  const TListFileResult result = rig.List->LoadFromFile(folderAsList, true);
  EXPECT_EQ(result.Status, TListFileStatus::Unreadable);
  EXPECT_FALSE(result.Message.empty());
  EXPECT_EQ(rig.List->Count(), 2);
  EXPECT_EQ(rig.List->ListFileName, rig.ListPath());
}

TEST(ListFileLock, OneOwnerWhicheverPathNamesTheList) {
  TTempFolder folder;
  // The lock is named after the list's real path.
  const fs::path base = fs::canonical(folder.Path());
  fs::create_directories(base / "lists" / "sub");
  const fs::path list = base / "lists" / "default.xml";
  // The list need not exist yet; a link to it and a roundabout path lead to the same lock.
  fs::create_symlink(list, base / "link.xml");
  const std::string paths[] = {
      list.string(),
      (base / "link.xml").string(),
      (base / "lists" / "sub" / ".." / "." / "default.xml").string(),
  };
  // Every ordered pair of the three spellings is tried, each path with itself included. The second
  // lock is refused while the first is held and granted once it is released.
  for (const std::string& first : paths) {
    for (const std::string& second : paths) {
      SCOPED_TRACE(first + " then " + second);
      TListFileLock owner, other;
      ASSERT_EQ(owner.Lock(first), TListFileLock::TStatus::Locked) << owner.Message();
      // The lock file sits beside the resolved list path, with ".lock" appended.
      EXPECT_EQ(owner.LockFileName(), list.string() + ".lock");
      EXPECT_EQ(other.Lock(second), TListFileLock::TStatus::Busy);
      // The refusal names the resolved list path, whichever spelling was passed in.
      EXPECT_NE(other.Message().find(list.string()), std::string::npos) << other.Message();
      EXPECT_FALSE(other.Locked());
      owner.Unlock();
      EXPECT_EQ(other.Lock(second), TListFileLock::TStatus::Locked) << other.Message();
    }
  }
  // Another list is another owner's.
  TListFileLock one, two;
  EXPECT_EQ(one.Lock(list.string()), TListFileLock::TStatus::Locked);
  EXPECT_EQ(two.Lock((base / "other.xml").string()), TListFileLock::TStatus::Locked);
}

TEST(ListFileLock, AListInAFolderThatIsNoneCannotBeLocked) {
  TTempFolder folder;
  TListFileLock lock;
  // Locking needs the list's folder to exist. The failure is reported as Failed, not Busy, and its
  // message names the missing folder.
  EXPECT_EQ(lock.Lock((folder.Path() / "none" / "default.xml").string()),
            TListFileLock::TStatus::Failed);
  EXPECT_FALSE(lock.Locked());
  EXPECT_NE(lock.Message().find("none"), std::string::npos) << lock.Message();
}

TEST(ListFileFormat, SavingThroughALinkKeepsTheLink) {
  TListRig rig;
  Append(*rig.List, 1, "http://example.com/a.zip");
  const fs::path link = rig.Folder / "link.xml";
  fs::create_symlink(rig.ListPath(), link);
  // The list is named by the link. The save writes the file the link points to and leaves the link
  // itself in place.
  rig.List->ListFileName = link.string();
  ASSERT_TRUE(rig.List->SaveToFile().Ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(TListRig::ReadFile(rig.ListPath()).find("<ID>1</ID>"), std::string::npos);
}

TEST(ListFileFormat, AMissingFileGivesAnEmptyList) {
  TListRig rig;
  FillSmallList(*rig.List);
  // A missing file counts as success with status Missing. It empties the list, sets NextID back to
  // 1 and clears HasScheduled.
  const TListFileResult result = rig.List->LoadFromFile(rig.Folder / "none.xml", true);
  EXPECT_EQ(result.Status, TListFileStatus::Missing);
  EXPECT_TRUE(result.Ok());
  EXPECT_EQ(rig.List->Count(), 0);
  EXPECT_EQ(rig.List->NextID, 1);
  EXPECT_FALSE(rig.List->HasScheduled);
}

}  // namespace
