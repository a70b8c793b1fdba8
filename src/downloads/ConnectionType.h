#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One kind of connection the settings dialog offers, with the download numbers that suit it.
// The types come from "typeconn.cfg" in the program folder: one a line, five fields separated
// by "#": name, speed text, sections, simultaneous downloads, minimum section size in bytes.
class TConnectionType {
 public:
  std::string TypeName;
  std::string SpeedText;
  std::int32_t TypeSections = 0;
  std::int32_t TypeDownloads = 0;
  std::int32_t TypeMinSectionSize = 0;
};

inline constexpr const char* kConnectionTypesFile = "typeconn.cfg";

// What reading the file gave. A missing file is no error: there are simply no types. A line
// with fewer than five fields or a number that is not a decimal integer ends the reading;
// the types of the lines before it are kept and Error says which line failed.
struct TConnectionTypes {
  bool FileFound = false;
  std::vector<TConnectionType> Types;
  std::string Error;  // "" when every line was read
};

TConnectionTypes ReadConnectionTypes(std::string_view text);
TConnectionTypes LoadConnectionTypes(const std::string& path);
