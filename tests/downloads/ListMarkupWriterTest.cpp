/*
 * Checks that TListMarkupWriter emits an exact byte layout: a declaration line, then the root tag
 * with NextID on its own three-space-indented line, then records indented by one space and fields
 * by nine, each line ending in CRLF, with Finish adding the closing root tag.
 */
#include "downloads/ListMarkupWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The layout older versions read back: every byte counts.
TEST(ListMarkupWriter, WritesTheStoredLayoutByteForByte) {
  TListMarkupWriter empty("<?xml version=\"1.0\" ?>", "SitePasswordList", 1);
  EXPECT_EQ(empty.Finish(),
            "<?xml version=\"1.0\" ?>\r\n<SitePasswordList\r\n   NextID=\"1\">\r\n"
            "</SitePasswordList>\r\n");

  // 2147483647 is the largest 32-bit int, and NextID is expected written out in full with no
  // separators.
  TListMarkupWriter list("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "DownloadList", 2147483647);
  list.BeginRecord("DownloadFile");
  list.Field("ID", "7");
  list.Field("Comment", "");
  list.Field("URL", "a&amp;b");  // values go in as given
  list.EndRecord("DownloadFile");
  // A record with no fields still gets its opening and closing lines and nothing between them.
  list.BeginRecord("DownloadFile");
  list.EndRecord("DownloadFile");
  EXPECT_EQ(list.Finish(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DownloadList\r\n"
            "   NextID=\"2147483647\">\r\n"
            " <DownloadFile>\r\n"
            "         <ID>7</ID>\r\n"
            "         <Comment></Comment>\r\n"
            "         <URL>a&amp;b</URL>\r\n"
            " </DownloadFile>\r\n"
            " <DownloadFile>\r\n"
            " </DownloadFile>\r\n"
            "</DownloadList>\r\n");
}

}  // namespace
