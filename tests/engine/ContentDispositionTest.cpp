/*
 * Checks ContentDispositionFileName, which takes the file name from a Content-Disposition value,
 * and how its result looks after CleanServerFileName. The parser returns the name raw, or nothing
 * when the value names no usable file. Removing unsafe characters and bounding the length are left
 * to the cleaning step, which the second test runs on the parser's output.
 */
#include "engine/ContentDisposition.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/FileNameCleaning.h"

namespace {

struct TDispositionCase {
  const char* Name;
  std::string Value;
  std::optional<std::string> Expected;  // nothing: the header names no file
};

TEST(ContentDisposition, NamesAsBrowsersReadThem) {
  // A type token must come first, even an empty one before a semicolon, and types and parameter
  // names match in any case. filename* wins over filename in either order; it is percent-decoded
  // and converted from UTF-8, ISO-8859-1 or Windows-1251 to UTF-8. An unknown charset, a bad or
  // cut escape, or an empty filename* falls back to filename. filename* without its two quote
  // marks gives nothing. Only the last path part is kept, even when the slash was percent-encoded.
  const TDispositionCase cases[] = {
      {"quoted", "attachment; filename=\"report 2024.pdf\"", "report 2024.pdf"},
      {"unquoted token", "attachment; filename=report.pdf", "report.pdf"},
      {"unquoted with blanks", "attachment; filename=my report.pdf ; size=3", "my report.pdf"},
      {"inline counts too", "inline; filename=\"page.html\"", "page.html"},
      {"type and names in any case", "ATTACHMENT; FileName=\"a.txt\"", "a.txt"},
      {"escaped quote", R"(attachment; filename="say \"hi\".txt")", "say \"hi\".txt"},
      {"semicolon in quotes", "attachment; filename=\"a;b.txt\"; x=1", "a;b.txt"},
      {"ext UTF-8", "attachment; filename*=UTF-8''%E2%82%AC%20rates.txt", "\xe2\x82\xac rates.txt"},
      {"ext lower-case charset and language", "attachment; filename*=utf-8'en'caf%C3%A9.zip",
       "caf\xc3\xa9.zip"},
      {"ext ISO-8859-1", "attachment; filename*=iso-8859-1''caf%E9.zip", "caf\xc3\xa9.zip"},
      {"ext Windows-1251", "attachment; filename*=windows-1251''%EF%F0%E8.txt",
       "\xd0\xbf\xd1\x80\xd0\xb8.txt"},
      {"ext wins over plain, either order",
       "attachment; filename*=UTF-8''new.txt; filename=\"old.txt\"", "new.txt"},
      {"ext wins when it comes second",
       "attachment; filename=\"old.txt\"; filename*=UTF-8''new.txt", "new.txt"},
      {"unknown charset falls back", "attachment; filename=\"a.txt\"; filename*=koi8-r''%C1.txt",
       "a.txt"},
      {"bad percent falls back", "attachment; filename=\"a.txt\"; filename*=UTF-8''%G1.txt",
       "a.txt"},
      {"cut percent falls back", "attachment; filename=a.txt; filename*=UTF-8''x%E", "a.txt"},
      {"ext without quotes marks", "attachment; filename*=x.txt", std::nullopt},
      {"quoted ext taken", "attachment; filename*=\"UTF-8''q.txt\"", "q.txt"},
      {"path parts", "attachment; filename=\"../../etc/passwd\"", "passwd"},
      {"windows path", "attachment; filename=\"C:\\\\dir\\\\x.exe\"", "x.exe"},
      {"encoded path", "attachment; filename*=UTF-8''..%2F..%2Fx.sh", "x.sh"},
      {"empty name", "attachment; filename=\"\"", std::nullopt},
      {"empty ext gives way", "attachment; filename*=UTF-8''; filename=b.txt", "b.txt"},
      {"name ends in a slash", "attachment; filename=\"dir/\"", std::nullopt},
      {"missing name", "attachment", std::nullopt},
      {"no parameters", "", std::nullopt},
      {"parameter without value", "attachment; filename", std::nullopt},
      {"value without end quote", "attachment; filename=\"a.txt", "a.txt"},
      {"first plain name wins", "attachment; filename=a.txt; filename=b.txt", "a.txt"},
      {"raw bytes kept for cleaning", "attachment; filename=\"caf\xe9.zip\"", "caf\xe9.zip"},
      {"leading dot kept for cleaning", "attachment; filename=.bashrc", ".bashrc"},
      {"control kept for cleaning", "attachment; filename=\"a\x1b[2J.txt\"", "a\x1b[2J.txt"},
      {"no type at all", "filename=x.txt", std::nullopt},
      {"type missing before the names", "; filename=x.txt", "x.txt"},
  };
  for (const TDispositionCase& c : cases)
    EXPECT_EQ(ContentDispositionFileName(c.Value), c.Expected) << c.Name;
}

TEST(ContentDisposition, NamesFromTheHeaderComeOutCleanedAndBounded) {
  // 300 x's plus .iso exceed kMaxFileNameBytes, so the cut has to fall inside the stem and keep
  // the extension.
  const std::string longName = std::string(300, 'x') + ".iso";
  const std::optional<std::string> raw =
      ContentDispositionFileName("attachment; filename=\"" + longName + "\"");
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, longName);  // the parser does not cut; the cleaning does
  const std::string cleaned = CleanServerFileName(*raw, "h");
  EXPECT_EQ(cleaned.size(), kMaxFileNameBytes);
  EXPECT_TRUE(cleaned.ends_with(".iso"));

  // A leading dot gets a _ prefix, and an escape byte or a decoded newline or NUL becomes _. The
  // lone byte after caf comes back as a two-byte UTF-8 sequence. If the parser found no name,
  // value_or hands the cleaner an empty one.
  const std::pair<std::string, std::string> cleanedCases[] = {
      {"attachment; filename=.bashrc", "_.bashrc"},
      {"attachment; filename=\"a\x1b[2J.txt\"", "a_[2J.txt"},
      {"attachment; filename=\"caf\xe9.zip\"", "caf\xc3\xa9.zip"},
      {"attachment; filename*=UTF-8''%0Aevil%00.txt", "_evil_.txt"},
  };
  for (const auto& [value, expected] : cleanedCases)
    EXPECT_EQ(CleanServerFileName(ContentDispositionFileName(value).value_or(""), "h"), expected)
        << value;
}

}  // namespace
