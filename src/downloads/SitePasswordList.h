#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TSitePasswordList;

// One site of the site manager: a login and a download folder for a host or domain.
class TSitePassword {
 public:
  TSitePasswordList* Owner = nullptr;  // not owned
  std::int32_t ID = 0;
  std::int32_t Index = 0;  // position in the list, rewritten on every save
  std::string Site;        // as typed; read by ParseSiteRule
  std::string User;
  std::string Password;
  std::string SaveTo;  // "" for none
  std::int32_t NumberOfSections = 0;
};

// The site manager's sites, kept in a scrambled file of their own whose name ("<n>.SPL")
// gives the scrambling seed. Every change is saved at once.
class TSitePasswordList {
 public:
  // An empty list for the file at path; "12345.SPL" when no path is given.
  explicit TSitePasswordList(std::string path);

  // Replaces the list by the file's sites. A missing file or one that does not read as a
  // site file gives an empty list; false only when the file exists but cannot be read.
  bool LoadSites();
  // Writes the whole list, also when empty; false when the file could not be written.
  bool SaveSites();

  // The file's text before scrambling, and the reverse: the sites of such a text replace the
  // list. Damaged parts are skipped; nothing in the text can make it fail.
  std::string SitesText();
  void ReadSitesText(std::string_view text);

  // Refuse invalid or duplicate names with a message box and return false; otherwise change
  // the list, save it and return true.
  bool AddSite(const std::string& site, const std::string& user, std::int32_t numberOfSections,
               const std::string& saveTo, const std::string& password);
  bool UpdateSite(TSitePassword& entry, const std::string& site, std::int32_t numberOfSections,
                  const std::string& saveTo, const std::string& password, const std::string& user);
  // Removes the site at index, when there is one, and saves.
  void DeleteSite(int index);

  TSitePassword* GetSiteAt(int index);
  int SiteCount() const { return static_cast<int>(sites_.size()); }

  // The site that serves the address (or bare "host[:port]") by its rule (SiteRule.h): the
  // closest match, of equal ones the first. Null when none does; never a site that is only
  // named somewhere else in the text.
  TSitePassword* FindSite(std::string_view address);

  // Sorts by the settings page's column (0 site, 1 user, 3 folder); the same column again
  // reverses the order. Saves and calls OnSorted.
  void SortSites(int column);

  // False when the last save of a change failed: the list in memory is then ahead of the file.
  bool FileUpToDate() const { return fileUpToDate_; }

  std::string SiteFileName;
  std::uint32_t FileSeed = 0;
  std::int32_t NextID = 0;
  int SortKey = 0;  // 0 none, 1 site, 2 user, 4 folder; negative descending
  // Lets the settings page refresh its list after a sort; may be empty.
  std::function<void()> OnSorted;

 private:
  // Shows why a site name is refused; false when it is accepted.
  bool RefuseSite(const std::string& site, const TSitePassword* except, int caption);

  std::vector<std::unique_ptr<TSitePassword>> sites_;
  bool fileUpToDate_ = true;
};
