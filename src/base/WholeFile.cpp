/*
 * Reads a small file whole into a string, first asking std::filesystem what the path is, so a
 * missing path gives Missing and a folder or unreadable file gives Failed.
 */
#include "base/WholeFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

TReadStatus ReadWholeFile(const std::string& path, std::string& data) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // Checked before error, since a missing path also sets error.
  if (status.type() == fs::file_type::not_found) return TReadStatus::Missing;
  if (error || status.type() != fs::file_type::regular) return TReadStatus::Failed;
  std::ifstream in(path, std::ios::binary);
  if (!in) return TReadStatus::Failed;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching end of file is normal here; only badbit counts as a failed read.
  return in.bad() ? TReadStatus::Failed : TReadStatus::Read;
}
