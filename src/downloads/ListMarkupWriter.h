#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Writes the markup of the program's stored lists, the download list and the site file:
// CR LF line ends, a root element carrying NextID, and records whose fields stand one a line,
// indented by nine blanks. Values go in as given: escaping is the caller's, as the two files
// escape differently. The layout is a stored format: older versions read these files back.
class TListMarkupWriter {
 public:
  // The declaration line, then "<root" and "   NextID="n">" on lines of their own.
  TListMarkupWriter(std::string_view declaration, std::string_view root, std::int64_t nextID);

  void BeginRecord(std::string_view tag);
  void Field(std::string_view tag, std::string_view value);
  void EndRecord(std::string_view tag);

  // The whole text, closed by the root's end tag.
  std::string Finish();

 private:
  void AddLine(std::string_view line);

  std::string root_;
  std::string text_;
};
