#pragma once

// Isolation for the tests of the instance lock, the hand-off and autostart: each test gets its
// own runtime and configuration folders, so that tests running side by side never meet
// through the socket, the locks or the settings. The runtime folder sits in /tmp because the
// socket's path must stay short.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

// Sets or clears an environment variable for one test and puts the old value back.
class TEnvironmentOverride {
 public:
  TEnvironmentOverride(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~TEnvironmentOverride() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  TEnvironmentOverride(const TEnvironmentOverride&) = delete;
  TEnvironmentOverride& operator=(const TEnvironmentOverride&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A fresh private folder with a short path, removed by the destructor.
class TShortTempFolder {
 public:
  TShortTempFolder() {
    char pattern[] = "/tmp/tvxt-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~TShortTempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TShortTempFolder(const TShortTempFolder&) = delete;
  TShortTempFolder& operator=(const TShortTempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// XDG_RUNTIME_DIR and XDG_CONFIG_HOME of this test, inherited by the processes it starts.
class TIsolatedSession {
 public:
  TIsolatedSession()
      : runtime_("XDG_RUNTIME_DIR", folder_.Path() + "/run"),
        config_("XDG_CONFIG_HOME", folder_.Path() + "/config") {
    std::filesystem::create_directories(folder_.Path() + "/run");
    std::filesystem::create_directories(folder_.Path() + "/config");
  }
  const std::string& Folder() const { return folder_.Path(); }
  std::string RuntimeFolder() const { return folder_.Path() + "/run"; }
  std::string ConfigFolder() const { return folder_.Path() + "/config"; }

 private:
  TShortTempFolder folder_;
  TEnvironmentOverride runtime_;
  TEnvironmentOverride config_;
};
