/*
 * Table-driven tests for two capture checks. ExtensionTest decides from a URL and a
 * space-separated list of extensions whether a download is captured. CaptureEnabled reads a switch
 * value. Each case gives its inputs and the expected answer, and a failing case prints its URL and
 * list.
 */
#include "programs/browserhost/CaptureTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Upper-case names separated by single spaces; the cases show that matching ignores case, so
// "a.Zip" and "a.z" still hit entries.
constexpr const char* kDefaultList =
    "EXE ZIP RAR ARJ Z GZ LZH GZIP TAR MP3 AVI MPG MPEG QT PLJ ASF WMA WMV MOV TIF TIFF BIN ACE";

TEST(CaptureTest, ExtensionTestTable) {
  struct TCase {
    const char* Url;
    const char* Extensions;
    bool Captured;
  };
  // What the cases fix: a query string stops capture, even an empty one after "?". Only the last
  // dot counts, so a.tar.gz matches GZ. An address without a scheme is captured but javascript: is
  // not. A newline does not separate names, so "EXE\nZIP" matches neither file. Spaces around a
  // name are ignored, and a name must equal an entry, not merely start with it.
  const TCase cases[] = {
      {"http://example.org/files/a.zip", kDefaultList, true},
      {"http://example.org/files/a.ZIP", kDefaultList, true},
      {"http://example.org/files/a.Zip", kDefaultList, true},
      {"ftp://example.org/pub/a.exe", kDefaultList, true},
      {"example.org/files/a.zip", kDefaultList, true},
      {"http://example.org/files/a.tar.gz", kDefaultList, true},
      {"http://example.org/files/a.zip?x=1", kDefaultList, false},
      {"http://example.org/get.php?file=a.zip", kDefaultList, false},
      {"http://example.org/files/a.zip?", kDefaultList, false},
      {"https://example.org/files/a.zip", kDefaultList, true},
      {"https://[2001:db8::7]:8443/files/a.zip", kDefaultList, true},
      {"javascript:a.zip", kDefaultList, false},
      {"http://example.org/files/a.html", kDefaultList, false},
      {"http://example.org/files/a.", kDefaultList, false},
      {"http://example.org/files/readme", kDefaultList, false},
      {"http://example.zip/files/readme", kDefaultList, false},
      {"http://example.org/files/a.zip", "", false},
      {"http://example.org/files/a.zip", "  zip  ", true},
      {"http://example.org/files/a.zip", "EXE\nZIP", false},
      {"http://example.org/files/a.exe", "EXE\nZIP", false},
      {"http://example.org/files/a.zip", "EXE ZIPX", false},
      {"http://example.org/files/a.zipx", "EXE ZIP", false},
      {"http://example.org/files/a.z", kDefaultList, true},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ExtensionTest(c.Url, c.Extensions), c.Captured)
        << c.Url << " in [" << c.Extensions << "]";
}

TEST(CaptureTest, SwitchIsADecimalNumberOtherThanZero) {
  struct TCase {
    const char* Value;
    bool On;
  };
  // Only a plain decimal other than zero turns capture on. A sign is accepted ("-1"), but a
  // leading space, trailing letters, "00" (which is zero) and a value too large to hold all read
  // as off.
  const TCase cases[] = {
      {"1", true},  {"2", true},   {"-1", true},  {"0", false},  {"", false},
      {"x", false}, {" 1", false}, {"1x", false}, {"00", false}, {"99999999999999999999", false}};
  for (const TCase& c : cases)
    EXPECT_EQ(CaptureEnabled(c.Value), c.On) << "[" << c.Value << "]";
}

}  // namespace
