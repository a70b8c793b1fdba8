#pragma once

#include <memory>
#include <string>

#include "downloads/ListFileFormat.h"

class TDownloadQueue;
class TLanguage;
class TProgramOptions;
class TSitePasswordList;
class TUserPrompts;

// Where the desktop program (tvx) and the console tool (tvxget) differ on purpose in their
// start-up.
struct TSessionRules {
  // The program folder; a "/" is added when it does not end in one.
  std::string Folder;
  // Told when a new user's settings were just made (the desktop program then offers start
  // with the session); null: nobody is told, as a console run does not register the program.
  TUserPrompts* Prompts = nullptr;
  // The folders temp/, lists/ and logs/ are made below Folder. A console run makes nothing
  // the user did not ask for.
  bool MakeFolders = false;
  // A site list file that is missing gets a new name, which the settings keep. Without it
  // there is simply no site list.
  bool MakeSiteList = false;
  // The list file given on the command line; "" for the one the settings name, else
  // lists/default.xml.
  std::string ListFile;
  // A list file that cannot be read: the desktop program falls back to lists/default.xml and
  // then to an empty lists/recovered.xml, so that it still runs; a console run refuses.
  bool RecoverUnreadableList = false;
};

// One run of either program on the user's settings, language, site list and download list:
// the start-up rules the two programs share, in steps each program calls in its own order.
// It holds the settings, language and site list for the run, and the list file's lock until
// it goes; the list itself belongs to the program, which frees it first.
class TProgramSession {
 public:
  explicit TProgramSession(TSessionRules rules);
  ~TProgramSession();
  TProgramSession(const TProgramSession&) = delete;
  TProgramSession& operator=(const TProgramSession&) = delete;

  // The folders (when the rules say so), then the settings.
  void LoadOptions();
  // The language the settings name; English when that one does not load (and the settings then
  // name English). Installed as the current language.
  void LoadLanguage();
  // The site list file the settings name (see TSessionRules::MakeSiteList).
  void LoadSites();
  // The list file of this run (see TSessionRules::ListFile).
  std::string ChooseListFile();
  // Makes this process the list file's one owner (see TListFileLock).
  TListFileLock::TStatus LockList(const std::string& file);
  // Reads file into list, applying TSessionRules::RecoverUnreadableList; the result of the last
  // read (still a failure after a recovery, to be reported).
  TListFileResult LoadList(TDownloadQueue& list, const std::string& file);

  // A stored setting; "" when missing or of another kind.
  std::string Setting(const char* name);

  const std::string& Folder() const { return rules_.Folder; }
  TProgramOptions* Options() const { return options_.get(); }
  TSitePasswordList* Sites() const { return sites_.get(); }
  TLanguage* Language() const { return language_.get(); }
  TListFileLock& ListLock() { return listLock_; }

 private:
  TSessionRules rules_;
  // Held until the list's last save is done, so it goes last.
  TListFileLock listLock_;
  std::unique_ptr<TLanguage> language_;
  std::unique_ptr<TProgramOptions> options_;
  std::unique_ptr<TSitePasswordList> sites_;
};
