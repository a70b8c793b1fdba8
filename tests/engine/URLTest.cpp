#include "engine/URL.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TURLCase {
  const char* Text;
  bool Valid;
  const char* Protocol;
  const char* Host;
  int Port;
  const char* Path;
  const char* UrlFileName;
  const char* FullURL;
  bool UseLogin = false;
  const char* User = "";
  const char* Password = "";
};

// clang-format off
const TURLCase kCases[] = {
  // Host only: Path "/", no file name, the scheme's default port.
  {"http://www.example.com", true, "http", "www.example.com", 80, "/", "", "http://www.example.com"},
  {"ftp://ftp.example.org", true, "ftp", "ftp.example.org", 21, "/", "", "ftp://ftp.example.org"},
  // No scheme: a host beginning with lower-case "ftp" means ftp, anything else http.
  {"ftp.example.com/pub/file.zip", true, "ftp", "ftp.example.com", 21, "/pub/file.zip", "file.zip",
   "ftp://ftp.example.com/pub/file.zip"},
  {"www.example.com/pub/file.zip", true, "http", "www.example.com", 80, "/pub/file.zip", "file.zip",
   "http://www.example.com/pub/file.zip"},
  {"FTP.example.com/pub/file.zip", true, "http", "FTP.example.com", 80, "/pub/file.zip", "file.zip",
   "http://FTP.example.com/pub/file.zip"},
  // No scheme but port 21: ftp whatever the host; the port stays in FullURL as typed.
  {"www.example.com:21/pub/file.zip", true, "ftp", "www.example.com", 21, "/pub/file.zip",
   "file.zip", "ftp://www.example.com:21/pub/file.zip"},
  // The scheme in any case, stored lower case; host and path keep theirs.
  {"HTTP://Www.Example.COM/Dir/File.ZIP", true, "http", "Www.Example.COM", 80, "/Dir/File.ZIP",
   "File.ZIP", "HTTP://Www.Example.COM/Dir/File.ZIP"},
  {"fTp://ftp.example.com/a.txt", true, "ftp", "ftp.example.com", 21, "/a.txt", "a.txt",
   "fTp://ftp.example.com/a.txt"},
  // Schemes: "http", "https" (port 443) and "ftp" only; "ftps", "sftp" and the like are
  // rejected, never taken for plain FTP.
  {"https://www.example.com/file.zip", true, "https", "www.example.com", 443, "/file.zip",
   "file.zip", "https://www.example.com/file.zip"},
  {"HTTPS://u:p@www.example.com:8443/f.zip?x=1", true, "https", "www.example.com", 8443,
   "/f.zip?x=1", "f.zip", "HTTPS://u:p@www.example.com:8443/f.zip?x=1", true, "u", "p"},
  {"httpx://www.example.com/file.zip", false, "", "", 0, "", "", "httpx://www.example.com/file.zip"},
  {"ftpsx://ftp.example.com/file.zip", false, "", "", 0, "", "", "ftpsx://ftp.example.com/file.zip"},
  {"httpss://www.example.com/file.zip", false, "", "", 0, "", "", "httpss://www.example.com/file.zip"},
  {"FTPS://ftp.example.com/file.zip", false, "", "", 0, "", "", "FTPS://ftp.example.com/file.zip"},
  {"ftpx://ftp.example.com/file.zip", false, "", "", 0, "", "", "ftpx://ftp.example.com/file.zip"},
  {"sftp://ftp.example.com/file.zip", false, "", "", 0, "", "", "sftp://ftp.example.com/file.zip"},
  {"htt://www.example.com/file.zip", false, "", "", 0, "", "", "htt://www.example.com/file.zip"},
  {"gopher://www.example.com/file.zip", false, "", "", 0, "", "", "gopher://www.example.com/file.zip"},
  // "://" further in, with no scheme in front, makes the text invalid.
  {"www.example.com/go?u=http://x.y/z", false, "", "", 0, "", "", "www.example.com/go?u=http://x.y/z"},
  // Logins.
  {"ftp://user:secret@ftp.example.com/pub/a.txt", true, "ftp", "ftp.example.com", 21, "/pub/a.txt",
   "a.txt", "ftp://user:secret@ftp.example.com/pub/a.txt", true, "user", "secret"},
  {"http://u:p:q@www.example.com/a.txt", true, "http", "www.example.com", 80, "/a.txt", "a.txt",
   "http://u:p:q@www.example.com/a.txt", true, "u", "p:q"},
  {"http://user@www.example.com/a.txt", true, "http", "user@www.example.com", 80, "/a.txt", "a.txt",
   "http://user@www.example.com/a.txt"},
  {"http://@www.example.com/a.txt", true, "http", "www.example.com", 80, "/a.txt", "a.txt",
   "http://@www.example.com/a.txt", true},
  {"user:pw@ftp.example.com/file.txt", true, "ftp", "ftp.example.com", 21, "/file.txt", "file.txt",
   "ftp://user:pw@ftp.example.com/file.txt", true, "user", "pw"},
  {"ftp://user:pw@ftp.example.com:2121/f.bin", true, "ftp", "ftp.example.com", 2121, "/f.bin",
   "f.bin", "ftp://user:pw@ftp.example.com:2121/f.bin", true, "user", "pw"},
  // An "@" after the first "/" is no login.
  {"http://www.example.com/a:b@c.txt", true, "http", "www.example.com", 80, "/a:b@c.txt",
   "a:b@c.txt", "http://www.example.com/a:b@c.txt"},
  // Ports: a number, no number, nothing, zero, and numbers no socket can use.
  {"http://www.example.com:8080/a.txt", true, "http", "www.example.com", 8080, "/a.txt", "a.txt",
   "http://www.example.com:8080/a.txt"},
  {"http://www.example.com:abc/a.txt", true, "http", "www.example.com", 80, "/a.txt", "a.txt",
   "http://www.example.com:abc/a.txt"},
  {"http://www.example.com:/a.txt", true, "http", "www.example.com", 80, "/a.txt", "a.txt",
   "http://www.example.com:/a.txt"},
  {"http://www.example.com:0/a.txt", true, "http", "www.example.com", 80, "/a.txt", "a.txt",
   "http://www.example.com:0/a.txt"},
  {"http://www.example.com:65535/a", true, "http", "www.example.com", 65535, "/a", "a",
   "http://www.example.com:65535/a"},
  {"http://www.example.com:65536/a", true, "http", "www.example.com", 80, "/a", "a",
   "http://www.example.com:65536/a"},
  {"http://www.example.com:99999999999/a", true, "http", "www.example.com", 80, "/a", "a",
   "http://www.example.com:99999999999/a"},
  {"http://www.example.com:-80/a", true, "http", "www.example.com", 80, "/a", "a",
   "http://www.example.com:-80/a"},
  {"ftp://ftp.example.com:2121", true, "ftp", "ftp.example.com", 2121, "/", "",
   "ftp://ftp.example.com:2121"},
  // Queries: kept in Path, cut from the file name; a "/" in the query is a segment boundary.
  {"http://www.example.com/get.php?file=a.zip", true, "http", "www.example.com", 80,
   "/get.php?file=a.zip", "get.php", "http://www.example.com/get.php?file=a.zip"},
  {"http://www.example.com/get.php?file=dir/a.zip&x=1", true, "http", "www.example.com", 80,
   "/get.php?file=dir/a.zip&x=1", "a.zip&x=1", "http://www.example.com/get.php?file=dir/a.zip&x=1"},
  // Percent escapes: decoded only in the file name.
  {"http://host.example/my%20file.zip", true, "http", "host.example", 80, "/my%20file.zip",
   "my file.zip", "http://host.example/my%20file.zip"},
  {"http://www.example.com/bad%zzname.zip", true, "http", "www.example.com", 80,
   "/bad%zzname.zip", "bad%zzname.zip", "http://www.example.com/bad%zzname.zip"},
  {"http://www.example.com/x%2541.zip", true, "http", "www.example.com", 80, "/x%2541.zip",
   "xA.zip", "http://www.example.com/x%2541.zip"},
  {"http://www.example.com/a%2fb%2Fc.txt", true, "http", "www.example.com", 80,
   "/a%2fb%2Fc.txt", "c.txt", "http://www.example.com/a%2fb%2Fc.txt"},
  {"http://www.example.com/f%3Fq.txt", true, "http", "www.example.com", 80, "/f%3Fq.txt", "f",
   "http://www.example.com/f%3Fq.txt"},
  {"http://www.example.com/file%", true, "http", "www.example.com", 80, "/file%", "file%",
   "http://www.example.com/file%"},
  {"http://www.example.com/%D1%84.txt", true, "http", "www.example.com", 80, "/%D1%84.txt",
   "\xD1\x84.txt", "http://www.example.com/%D1%84.txt"},
  // Trimming of blanks and control characters, never of letters of other scripts.
  {" \t http://www.example.com/a.zip \r\n\x7F", true, "http", "www.example.com", 80, "/a.zip",
   "a.zip", "http://www.example.com/a.zip"},
  {"http://www.example.com/\xD1\x84", true, "http", "www.example.com", 80, "/\xD1\x84", "\xD1\x84",
   "http://www.example.com/\xD1\x84"},
  // No host.
  {"http:///www.example.com/a", false, "http", "", 80, "/www.example.com/a", "a",
   "http:///www.example.com/a"},
  // Not parsed at all: short, no "/", no ".".
  {"ab.cd/efgh", false, "", "", 0, "", "", "ab.cd/efgh"},
  {"ab.cd/efghi", true, "http", "ab.cd", 80, "/efghi", "efghi", "http://ab.cd/efghi"},
  {"    ab.cd/efgh    ", false, "", "", 0, "", "", "ab.cd/efgh"},
  {"www.example.com", false, "", "", 0, "", "", "www.example.com"},
  {"http://localhost/file", false, "", "", 0, "", "", "http://localhost/file"},
  // Markup and control characters inside: no address holds them raw (a redirect that names
  // one could otherwise write tags into the download list). Blanks inside stay.
  {"ftp://ftp.example.org/x</URL><SaveDir>/tmp/</SaveDir>", false, "", "", 0, "", "",
   "ftp://ftp.example.org/x</URL><SaveDir>/tmp/</SaveDir>"},
  {"http://www.example.com/a>b.zip", false, "", "", 0, "", "", "http://www.example.com/a>b.zip"},
  {"www.example.com/<b>.zip", false, "", "", 0, "", "", "www.example.com/<b>.zip"},
  {"http://www.example.com/a\tb.zip", false, "", "", 0, "", "", "http://www.example.com/a\tb.zip"},
  {"http://www.example.com/a\r\nb.zip", false, "", "", 0, "", "",
   "http://www.example.com/a\r\nb.zip"},
  {"http://www.example.com/a\x7F.zip", false, "", "", 0, "", "", "http://www.example.com/a\x7F.zip"},
  {"ftp://ftp.example.org/pub/my file.zip", true, "ftp", "ftp.example.org", 21, "/pub/my file.zip",
   "my file.zip", "ftp://ftp.example.org/pub/my file.zip"},
  // IPv6 literals in brackets: the brackets stay in Host; a port may follow; no "." needed.
  {"http://[::1]:8080/file", true, "http", "[::1]", 8080, "/file", "file", "http://[::1]:8080/file"},
  {"https://[2001:db8::7]/a/b.iso", true, "https", "[2001:db8::7]", 443, "/a/b.iso", "b.iso",
   "https://[2001:db8::7]/a/b.iso"},
  {"ftp://u:p@[::ffff:10.0.0.5]:2121", true, "ftp", "[::ffff:10.0.0.5]", 2121, "/", "",
   "ftp://u:p@[::ffff:10.0.0.5]:2121", true, "u", "p"},
  {"[fe80::1]:21/pub/x", true, "ftp", "[fe80::1]", 21, "/pub/x", "x", "ftp://[fe80::1]:21/pub/x"},
  {"http://[::1]/x[1].bin", true, "http", "[::1]", 80, "/x[1].bin", "x[1].bin",
   "http://[::1]/x[1].bin"},
  // Unclosed, closed only in the path, a zone index, no IPv6 address inside, text after "]",
  // a "[" inside a host name: all invalid, and parsed no further than the scheme.
  {"http://[::1/file.bin", false, "", "", 0, "", "", "http://[::1/file.bin"},
  {"http://[::1:8080/a]/file", false, "", "", 0, "", "", "http://[::1:8080/a]/file"},
  {"http://[fe80::1%eth0]:80/f", false, "", "", 0, "", "", "http://[fe80::1%eth0]:80/f"},
  {"http://[fe80::1%25eth0]/f", false, "", "", 0, "", "", "http://[fe80::1%25eth0]/f"},
  {"http://[10.0.0.1]/file.bin", false, "", "", 0, "", "", "http://[10.0.0.1]/file.bin"},
  {"http://[www.example.com]/f", false, "", "", 0, "", "", "http://[www.example.com]/f"},
  {"http://[::1]x/file.bin", false, "", "", 0, "", "", "http://[::1]x/file.bin"},
  {"http://[]:80/file.bin", false, "", "", 0, "", "", "http://[]:80/file.bin"},
  {"http://www[1].example.com/f", false, "", "", 0, "", "", "http://www[1].example.com/f"},
  // The "[" that waives the "." must belong to the host.
  {"http://localhost/x[1]", false, "http", "localhost", 80, "/x[1]", "x[1]", "http://localhost/x[1]"},
  {"", false, "", "", 0, "", "", ""},
};
// clang-format on

TEST(URL, ParsesEveryCase) {
  for (const TURLCase& c : kCases) {
    SCOPED_TRACE(c.Text);
    const TURL url(c.Text);
    EXPECT_EQ(url.Valid, c.Valid);
    EXPECT_EQ(url.Protocol, c.Protocol);
    EXPECT_EQ(url.Host, c.Host);
    EXPECT_EQ(url.Port, c.Port);
    EXPECT_EQ(url.Path, c.Path);
    EXPECT_EQ(url.UrlFileName, c.UrlFileName);
    EXPECT_EQ(url.FullURL, c.FullURL);
    EXPECT_EQ(url.UseLogin, c.UseLogin);
    EXPECT_EQ(url.User, c.User);
    EXPECT_EQ(url.Password, c.Password);
  }
}

TEST(URL, SocketHostTakesOffTheBracketsOfAnIPv6Literal) {
  EXPECT_EQ(SocketHost(TURL("http://[2001:db8::7]:81/f").Host), "2001:db8::7");
  EXPECT_EQ(SocketHost(TURL("http://www.example.com/f").Host), "www.example.com");
  EXPECT_EQ(DefaultPort("https"), 443);
  EXPECT_EQ(DefaultPort("http"), 80);
  EXPECT_EQ(DefaultPort("ftp"), 21);
}

// Signed download links carry queries of thousands of characters: up to kMaxAddressLength
// bytes an address parses, beyond it the text is too long and no address.
TEST(URL, AddressesOfUpToEightKibibytesParse) {
  const std::string head = "http://www.example.com/f.bin?X-Signature=";
  for (const std::size_t length :
       {std::size_t{399}, std::size_t{400}, std::size_t{2000}, kMaxAddressLength,
        kMaxAddressLength + 1, std::size_t{3} * 1024 * 1024}) {
    const std::string text = head + std::string(length - head.size(), 'a');
    const TURL url(text);
    EXPECT_EQ(url.Valid, length <= kMaxAddressLength) << length;
    EXPECT_EQ(AddressTooLong(text), length > kMaxAddressLength) << length;
    EXPECT_EQ(url.FullURL, text);
    if (url.Valid) {
      EXPECT_EQ(url.UrlFileName, "f.bin");
    }
  }
  // Blanks around the text do not count.
  const std::string padded =
      "   " + head + std::string(kMaxAddressLength - head.size(), 'a') + "   ";
  EXPECT_TRUE(TURL(padded).Valid);
  EXPECT_FALSE(AddressTooLong(padded));
}

TEST(URL, TextWithNulBytesIsInvalidButKeptWhole) {
  const std::string text("http://www.example.com/a\0b.txt", 30);
  const TURL url(text);
  EXPECT_FALSE(url.Valid);
  EXPECT_EQ(url.FullURL, text);
}

TEST(PercentDecode, DecodesRepeatedlyAndGivesUpWhole) {
  const struct {
    std::string In;
    std::string Out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"%41", "A"},
      {"a%20b%20c", "a b c"},
      {"%2541", "A"},        // the "%" produced is decoded with "41"
      {"%252541", "A"},      // and again
      {"%4", "\x04"},        // one digit at the very end
      {"%", "%"},            // nothing after the "%"
      {"%25", "%25"},        // decodes to "%" with nothing after it: whole text undecoded
      {"%41%zz", "%41%zz"},  // a bad escape anywhere undoes everything
      {"%4g", "%4g"},        // one good digit, then no digit
      {"%%41", "%%41"},
      {"%00x", std::string("\0x", 2)},
      {"%ff%FF", "\xFF\xFF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PercentDecodeRepeated(c.In), c.Out) << c.In;
}

TEST(PercentDecode, LongChainsOfProducedPercentsEnd) {
  // Each round shortens the text, so even 5000 nested escapes end, in one "A".
  std::string text = "%";
  for (int i = 0; i < 5000; ++i)
    text += "25";
  text += "41";
  EXPECT_EQ(PercentDecodeRepeated(text), "A");
}

}  // namespace
