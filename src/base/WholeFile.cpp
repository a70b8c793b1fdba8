#include "base/WholeFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

bool ReplaceFile(const std::string& path, std::string_view data, bool ownerOnly) {
  const std::string temporary = path + ".tmp";
  std::error_code error;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    if (ownerOnly) {
      fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::replace, error);
    }
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out || error) {
      fs::remove(temporary, error);
      return false;
    }
  }
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    return false;
  }
  return true;
}

TReadStatus ReadWholeFile(const std::string& path, std::string& data) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return TReadStatus::Missing;
  if (error || status.type() != fs::file_type::regular) return TReadStatus::Failed;
  std::ifstream in(path, std::ios::binary);
  if (!in) return TReadStatus::Failed;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return in.bad() ? TReadStatus::Failed : TReadStatus::Read;
}
