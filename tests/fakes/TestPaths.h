#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A fresh, empty folder for one test, below the build tree; removed by the destructor.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The source tree (for shipped data and fixtures).
std::filesystem::path SourceDir();

// The whole file as bytes ("" when it cannot be read), and a file made or replaced with
// exactly these bytes.
std::string ReadFileBytes(const std::filesystem::path& path);
bool WriteFileBytes(const std::filesystem::path& path, std::string_view data);
