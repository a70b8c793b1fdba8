/*
 * Keeps the site manager's list of sites, with their logins, save folders and section counts, in a
 * scrambled markup file whose seed follows from the file name. LoadSites reads and unscrambles the
 * file, and ReadSitesText parses it leniently, dropping damaged records. Every change (add,
 * update, delete, sort) rewrites the whole file through SitesText and SaveSites; SaveSites reports
 * a failure but keeps the change in memory. AddSite and UpdateSite go through RefuseSite, which
 * shows a message box when a name is refused. FindSite returns the entry whose rule ranks highest
 * for an address.
 */
#include "downloads/SitePasswordList.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/Language.h"
#include "base/Scrambling.h"
#include "base/Text.h"
#include "downloads/ListMarkupWriter.h"
#include "downloads/MainWindow.h"
#include "downloads/SaveFailure.h"
#include "downloads/SiteRule.h"
#include "downloads/UserPrompts.h"

namespace {

// The name written when nobody gave one; its seed follows from it like any other.
constexpr std::string_view kFallbackFileName = "12345.SPL";

// The one line break that stored text keeps after ReadSitesText normalizes it.
constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kListEnd = "</SitePasswordList>";
constexpr std::string_view kSiteStart = "<SitePassword>";
constexpr std::string_view kSiteEnd = "</SitePassword>";

// Texts of the refusals (the settings form's section of the language file).
constexpr int kTextAddCaption = 15520;
// Text numbers within the language file's settings-form section, and how long a refusal box stays
// open.
constexpr int kTextUpdateCaption = 15523;
constexpr int kTextInvalidName = 15521;
constexpr int kTextDuplicateName = 15522;
constexpr int kRefusalSeconds = 60;

// Characters, not bytes, so that a short name in another script is judged alike.
std::size_t CharacterCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example "é", bytes
    // C3 A9, counts once, because A9 & C0 is 80.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Numbers of the list are decimal integers of 32 bits with an optional sign, nothing
// around them.
constexpr TIntegerForm kListInteger{.Plus = true};

// Every line break, whatever its form, becomes CR LF.
std::string NormalizeLineBreaks(std::string_view text) {
  // Example: "a\r\nb\rc\nd" becomes "a\r\nb\r\nc\r\nd". A CR LF pair stays one break instead of
  // becoming two.
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      result += kLineBreak;
    } else if (text[i] == '\n') {
      result += kLineBreak;
    } else {
      result += text[i];
    }
  }
  return result;
}

std::string_view TrimSpaces(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(kBlank);
  // A text of blanks only gives an empty view.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// The text between the first opening tag and the closing tag after it; nothing when the
// opening tag is missing, "" when the closing one is.
std::optional<std::string_view> Field(std::string_view block, std::string_view tag) {
  // Only the first opening tag counts. For example, a block "<ID>7</ID>" with tag ID gives "7".
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const std::size_t start = block.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t from = start + open.size();
  const std::size_t end = block.find(close, from);
  // An unclosed field reads as "", so a numeric field then fails to parse.
  if (end == std::string_view::npos) return std::string_view();
  return block.substr(from, end - from);
}

std::int32_t ReadNextID(std::string_view text) {
  constexpr std::string_view kAttribute = "NextID=\"";
  // Only the first "NextID" is looked at; if it is not followed at once by =" the result is 1,
  // without searching further.
  const std::size_t name = text.find("NextID");
  if (name == std::string_view::npos || text.substr(name, kAttribute.size()) != kAttribute) {
    return 1;
  }
  const std::size_t from = name + kAttribute.size();
  // The value runs up to the next quote-and-close pair, so NextID="12"> gives 12. A value that is
  // missing or not a number gives 1.
  const std::size_t end = text.find("\">", from);
  if (end == std::string_view::npos) return 1;
  return ParseInt32(text.substr(from, end - from), kListInteger).value_or(1);
}

// The key's magnitude picks the column: 1 Site, 2 User, 4 SaveTo, ordered by the C locale's
// collation. Any other magnitude compares every pair as equal. A negative key reverses the order.
int Compare(const TSitePassword& a, const TSitePassword& b, int key) {
  const auto collate = [](const std::string& x, const std::string& y) {
    return std::strcoll(x.c_str(), y.c_str());
  };
  int result = 0;
  switch (key < 0 ? -key : key) {
    case 1:
      result = collate(a.Site, b.Site);
      break;
    case 2:
      result = collate(a.User, b.User);
      break;
    case 4:
      result = collate(a.SaveTo, b.SaveTo);
      break;
    default:
      break;
  }
  return key < 0 ? -result : result;
}

}  // namespace

// An empty path falls back to the default name, and the seed is taken from the name actually used.
TSitePasswordList::TSitePasswordList(std::string path)
    : SiteFileName(path.empty() ? std::string(kFallbackFileName) : std::move(path)),
      FileSeed(SiteFileSeed(SiteFileName)) {}

bool TSitePasswordList::LoadSites() {
  // Cleared before the read, so a file that cannot be read leaves an empty list with NextID 1 and
  // fileUpToDate_ unchanged.
  sites_.clear();
  NextID = 1;
  const std::optional<std::string> text = ReadScrambledFile(SiteFileName, FileSeed);
  if (!text) return false;
  ReadSitesText(*text);
  fileUpToDate_ = true;
  return true;
}

void TSitePasswordList::ReadSitesText(std::string_view raw) {
  sites_.clear();
  const std::string normalized = NormalizeLineBreaks(raw);
  std::string_view text = normalized;
  // Anything after the first closing list tag is ignored.
  text = TrimSpaces(text.substr(0, text.find(kListEnd)));
  NextID = ReadNextID(text);

  std::size_t pos = 0;
  while (true) {
    const std::size_t start = text.find(kSiteStart, pos);
    if (start == std::string_view::npos) break;
    const std::size_t from = start + kSiteStart.size();
    const std::size_t end = text.find(kSiteEnd, from);
    // A record without its closing tag ends the parse; the records before it are kept.
    if (end == std::string_view::npos) break;
    pos = end + kSiteEnd.size();
    const std::string_view block = text.substr(from, end - from);

    // A site without a readable number is dropped rather than guessed at.
    const auto id = ParseInt32(Field(block, "ID").value_or(""), kListInteger);
    const auto sectionsText = Field(block, "NumberOfSections");
    // A missing NumberOfSections counts as 0, but one present and unreadable drops the site, as a
    // missing or bad ID does.
    const auto sections = sectionsText ? ParseInt32(*sectionsText, kListInteger) : std::optional(0);
    if (!id || !sections) continue;

    auto site = std::make_unique<TSitePassword>();
    site->Owner = this;
    site->ID = *id;
    // The position among the records kept so far, not in the file.
    site->Index = SiteCount();
    site->Site = Field(block, "Site").value_or("");
    site->User = Field(block, "User").value_or("");
    site->Password = Field(block, "Password").value_or("");
    site->SaveTo = Field(block, "SaveTo").value_or("");
    site->NumberOfSections = *sections;
    sites_.push_back(std::move(site));
  }
}

std::string TSitePasswordList::SitesText() {
  TListMarkupWriter text("<?xml version=\"1.0\" ?>", "SitePasswordList", NextID);
  int index = 0;
  for (const auto& site : sites_) {
    // Index is renumbered here, so every save leaves Index equal to the position, also after a
    // delete or sort.
    site->Index = index++;
    text.BeginRecord("SitePassword");
    text.Field("ID", std::to_string(site->ID));
    text.Field("Site", site->Site);
    // Empty optional fields are left out; reading gives "" for them again. Site and
    // NumberOfSections are always written.
    if (!site->User.empty()) text.Field("User", site->User);
    if (!site->Password.empty()) text.Field("Password", site->Password);
    if (!site->SaveTo.empty()) text.Field("SaveTo", site->SaveTo);
    text.Field("NumberOfSections", std::to_string(site->NumberOfSections));
    text.EndRecord("SitePassword");
  }
  return text.Finish();
}

bool TSitePasswordList::SaveSites() {
  int error = 0;
  // fileUpToDate_ records the outcome. A file that keeps failing shows its box once per run.
  fileUpToDate_ = WriteScrambledFile(SiteFileName, SitesText(), FileSeed, &error);
  if (!fileUpToDate_) ReportSaveFailure(SiteFileName, error);
  return fileUpToDate_;
}

bool TSitePasswordList::RefuseSite(const std::string& site, const TSitePassword* except,
                                   int caption) {
  int text = 0;
  // A name needs a dot, more than two characters and a rule that parses. For example, "a.b" passes
  // the first two checks.
  if (site.find('.') == std::string::npos || CharacterCount(site) <= 2 || !ParseSiteRule(site)) {
    text = kTextInvalidName;
  } else if (std::any_of(sites_.begin(), sites_.end(), [&](const auto& other) {
               // The entry being updated is skipped, so keeping its own name is not a duplicate.
               return other.get() != except && other->Site == site;
             })) {
    text = kTextDuplicateName;  // the same spelling only: other capitals are another site
  }
  if (text == 0) return false;
  UserPrompts().ShowMessageBox(miError, Text(lsOptionsForm, caption), "OK", "OK", kRefusalSeconds,
                               Text(lsOptionsForm, text));
  return true;
}

bool TSitePasswordList::AddSite(const std::string& site, const std::string& user,
                                std::int32_t numberOfSections, const std::string& saveTo,
                                const std::string& password) {
  // The result is true once the entry is in memory, whether or not the file was written.
  if (RefuseSite(site, nullptr, kTextAddCaption)) return false;
  auto entry = std::make_unique<TSitePassword>();
  entry->Owner = this;
  // The ID is the list's NextID, which then goes up by one and is written with the file.
  entry->ID = NextID++;
  entry->Index = SiteCount();
  entry->Site = site;
  entry->User = user;
  entry->Password = password;
  entry->SaveTo = saveTo;
  entry->NumberOfSections = numberOfSections;
  sites_.push_back(std::move(entry));
  SaveSites();
  return true;
}

bool TSitePasswordList::UpdateSite(TSitePassword& entry, const std::string& site,
                                   std::int32_t numberOfSections, const std::string& saveTo,
                                   const std::string& password, const std::string& user) {
  // An entry of another list is turned down without a message.
  if (entry.Owner != this) return false;
  if (RefuseSite(site, &entry, kTextUpdateCaption)) return false;
  entry.Site = site;
  entry.User = user;
  entry.Password = password;
  entry.SaveTo = saveTo;
  entry.NumberOfSections = numberOfSections;
  SaveSites();
  return true;
}

void TSitePasswordList::DeleteSite(int index) {
  // An index out of range is ignored. After an erase, later entries' Index values are stale until
  // SaveSites renumbers them.
  if (index < 0 || index >= SiteCount()) return;
  sites_.erase(sites_.begin() + index);
  SaveSites();
}

TSitePassword* TSitePasswordList::GetSiteAt(int index) {
  if (index < 0 || index >= SiteCount()) return nullptr;
  return sites_[static_cast<std::size_t>(index)].get();
}

TSitePassword* TSitePasswordList::FindSite(std::string_view address) {
  const TSiteAddress where = SiteAddressOf(address);
  // An address without a host matches no site.
  if (where.Host.empty()) return nullptr;
  TSitePassword* match = nullptr;
  int best = 0;
  for (const auto& site : sites_) {
    const std::optional<TSiteRule> rule = ParseSiteRule(site->Site);
    // Rules are parsed again on every call; a site whose rule does not parse ranks 0 and never
    // matches.
    const int rank = rule ? SiteRuleRank(*rule, where) : 0;
    // Only a rank above 0 matches, and with a strict comparison a tie keeps the earlier entry.
    if (rank > best) {
      match = site.get();
      best = rank;
    }
  }
  return match;
}

void TSitePasswordList::SortSites(int column) {
  const int magnitude = column + 1;
  // Columns are counted from 0. The same column again flips the direction; for example, SortKey 2
  // and column 1 give -2, User descending. Column 2 gives key 3, which Compare treats as all
  // equal.
  SortKey = (SortKey == magnitude || SortKey == -magnitude) ? -SortKey : magnitude;
  const int key = SortKey;
  std::sort(sites_.begin(), sites_.end(),
            [key](const auto& a, const auto& b) { return Compare(*a, *b, key) < 0; });
  // The new order is written to the file before OnSorted is told.
  SaveSites();
  if (OnSorted) OnSorted();
}
