/*
 * Carries out the start-up steps both programs share: making folders, loading settings, installing
 * a language with an English fallback, opening or naming the site list, and choosing, locking and
 * reading the list file with optional recovery. LoadOptions must come first, since LoadLanguage
 * uses the settings and Setting returns "" until they exist. The destructor frees the site list
 * and settings before withdrawing the language they may report in.
 */
#include "app/ProgramSession.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "base/Language.h"
#include "base/ProgramRegistry.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SaveFailure.h"
#include "downloads/SitePasswordList.h"

namespace fs = std::filesystem;

namespace {

bool FileExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

// A new site list's file name: a number no other user's list is likely to have.
std::string NewSiteListName() {
  std::random_device seed;
  // Covers 10000 through 10009999, so a name has five to eight digits before ".SPL".
  std::uniform_int_distribution<int> number(10000, 10000 + 10000000 - 1);
  return std::to_string(number(seed)) + ".SPL";
}

}  // namespace

TProgramSession::TProgramSession(TSessionRules rules) : rules_(std::move(rules)) {
  // An empty folder stays empty, which leaves every derived path relative to the working
  // directory.
  if (!rules_.Folder.empty() && rules_.Folder.back() != '/') rules_.Folder += '/';
}

// The site list and the settings go before the language, which they may report in.
TProgramSession::~TProgramSession() {
  sites_.reset();
  options_.reset();
  // Clears the current language only when it is this session's, so a language installed elsewhere
  // stays current.
  if (language_ && &CurrentLanguage() == language_.get()) SetCurrentLanguage(nullptr);
  language_.reset();
}

void TProgramSession::LoadOptions() {
  if (rules_.MakeFolders) {
    std::error_code error;
    for (const char* folder : {"temp", "lists", "logs"})
      fs::create_directories(rules_.Folder + folder, error);
  }
  options_ = std::make_unique<TProgramOptions>(rules_.Prompts);
  options_->Load();
}

void TProgramSession::LoadLanguage() {
  language_ = std::make_unique<TLanguage>();
  SetCurrentLanguage(language_.get());
  const std::string folder = rules_.Folder + "Languages/";
  // An empty name counts as a failed load and leads to the English fallback.
  if (options_->Language.empty() ||
      !language_->LoadLanguage(folder + options_->Language + ".lng")) {
    options_->Language = "English";
    language_->LoadLanguage(folder + "English.lng");  // on failure the built-in texts stay
  }
}

void TProgramSession::LoadSites() {
  std::string file = Setting("SLFileName");
  // An empty or missing setting fails this test, so it is handled like a missing file.
  if (FileExists(file)) {
    sites_ = std::make_unique<TSitePasswordList>(file);
    sites_->LoadSites();
    return;
  }
  if (!rules_.MakeSiteList) return;
  file = rules_.Folder + NewSiteListName();
  // Only the name is stored here; the new list object is not loaded from any file.
  WriteSettingReported(options_->Registry, "SLFileName", file);
  sites_ = std::make_unique<TSitePasswordList>(file);
}

std::string TProgramSession::ChooseListFile() {
  std::error_code error;
  if (!rules_.ListFile.empty())
    return fs::absolute(rules_.ListFile, error).lexically_normal().string();
  const std::string chosen = Setting("DefaultDownloadList");
  return FileExists(chosen) ? chosen : rules_.Folder + "lists/default.xml";
}

TListFileLock::TStatus TProgramSession::LockList(const std::string& file) {
  return listLock_.Lock(file);
}

TListFileResult TProgramSession::LoadList(TDownloadQueue& list, const std::string& file) {
  TListFileResult result = list.LoadFromFile(file, true);
  // A missing file is returned as it is: only an unreadable one triggers recovery.
  if (result.Ok() || result.Status == TListFileStatus::Missing || !rules_.RecoverUnreadableList)
    return result;
  const std::string fallback = rules_.Folder + "lists/default.xml";
  // Without this lock the first failure stays the result.
  if (file != fallback && listLock_.Lock(fallback) == TListFileLock::TStatus::Locked)
    result = list.LoadFromFile(fallback, true);
  // A missing fallback ends here with Missing and keeps its own file name.
  if (!result.Ok() && result.Status != TListFileStatus::Missing) {
    // No file could be read: an empty list that must not overwrite the file it failed on.
    list.ListFileName = rules_.Folder + "lists/recovered.xml";
    listLock_.Lock(list.ListFileName);
  }
  return result;
}

std::string TProgramSession::Setting(const char* name) {
  if (!options_) return {};
  try {
    return options_->Registry.ReadValue(name);
  } catch (const ERegistryError&) {
    return {};  // a value of another kind counts as none
  }
}
