#include "downloads/ListFileFormat.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "base/AtomicFile.h"
#include "base/Checksum.h"
#include "base/Scrambling.h"
#include "base/Text.h"
#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ListMarkupWriter.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEol = "\r\n";
// Far beyond any real list (a few hundred entries), small enough to read into memory.
constexpr std::uintmax_t kMaxListFileSize = 64u << 20;

// --- Values ---------------------------------------------------------------------------

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Trimmed(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
    ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
    --end;
  return std::string(text.substr(begin, end - begin));
}

// --- Reading ----------------------------------------------------------------------------

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += kEol;
    } else if (c == '\n') {
      out += kEol;
    } else {
      out += c;
    }
  }
  return out;
}

// The text between the first opening and the first closing tag; "" when either is missing
// or the closing one comes first.
std::string_view FieldValue(std::string_view body, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const std::size_t start = body.find(open);
  const std::size_t end = body.find(close);
  if (start == std::string_view::npos || end == std::string_view::npos) return {};
  const std::size_t from = start + open.size();
  if (end < from) return {};
  return body.substr(from, end - from);
}

std::int32_t ReadNextID(std::string_view text) {
  constexpr std::string_view mark = "NextID=\"";
  const std::size_t start = text.find(mark);
  if (start == std::string_view::npos) return 1;
  const std::size_t from = start + mark.size();
  const std::size_t end = text.find("\">", from);
  if (end == std::string_view::npos) return 1;
  const std::optional<std::int32_t> value = ParseListInteger(text.substr(from, end - from));
  // New entries take their IDs from here, and an entry with a negative ID cannot be saved.
  return value && *value >= 0 ? *value : 1;
}

class TEntryReader {
 public:
  TEntryReader(std::string_view body, bool utf8) : body_(body), utf8_(utf8) {}

  // Files without the UTF-8 declaration come from older writers, which escaped nothing.
  std::string Text(std::string_view name) const {
    const std::string_view raw = FieldValue(body_, name);
    if (!utf8_) return std::string(raw);
    return UnescapeMarkup(DecodeListValue(raw).value_or(std::string()));
  }
  // Kept exactly as written, as an address may hold "&lt;" as plain text.
  std::string Address(std::string_view name) const {
    const std::string_view raw = FieldValue(body_, name);
    if (!utf8_) return std::string(raw);
    return DecodeListValue(raw).value_or(std::string());
  }
  std::string Raw(std::string_view name) const {
    const std::string_view raw = FieldValue(body_, name);
    return utf8_ ? UnescapeMarkup(raw) : std::string(raw);
  }

  // Nothing when absent; false (the entry is dropped) when present but no integer.
  bool Integer(std::string_view name, std::optional<std::int32_t>& value) const {
    const std::string_view raw = FieldValue(body_, name);
    value.reset();
    if (raw.empty()) return true;
    value = ParseListInteger(raw);
    return value.has_value();
  }
  bool Size(std::string_view name, std::optional<std::int64_t>& value) const {
    const std::string_view raw = FieldValue(body_, name);
    value.reset();
    if (raw.empty()) return true;
    value = ParseListSize(raw);
    return value.has_value();
  }

 private:
  std::string_view body_;
  bool utf8_;
};

// The entry of one body, or null when the body is malformed.
std::unique_ptr<TDownloadEntry> ReadEntry(std::string_view body, bool utf8, TDownloadQueue& list) {
  const TEntryReader field(body, utf8);
  auto entry = list.MakeEntry(list.Count());

  std::optional<std::int32_t> id, state, useLogin, useProxy, resumeMode, scheduled;
  std::optional<std::int64_t> size, downloaded;
  // An entry with a negative ID, a state we do not know or no URL could never be saved
  // again, and would keep every later save from writing the list: it goes here.
  if (!field.Integer("ID", id) || !id || *id < 0) return nullptr;
  entry->ID = *id;

  entry->FileName = field.Text("FileName");
  if (!entry->FileName.empty())
    entry->ServerFileName = entry->FileName.substr(entry->FileName.find_last_of('/') + 1);

  if (!field.Integer("State", state) || !state || *state < dsPause || *state > dsWaiting)
    return nullptr;
  // A stop or an error that was under way when the list was saved is over now.
  if (*state == dsPausing) *state = dsPause;
  if (*state == dsErroring) *state = dsError;
  entry->State = static_cast<TDownloadState>(*state);

  entry->Comment = field.Text("Comment");
  if (!field.Size("Size", size) || !field.Size("DownloadedSize", downloaded)) return nullptr;
  entry->Size = size.value_or(0);
  entry->DownloadedSize = downloaded.value_or(0);
  entry->LastModified = field.Raw("LastModified");
  entry->SaveDir = field.Text("SaveDir");
  entry->SaveAs = field.Text("SaveAs");
  entry->Referer = field.Text("Referer");
  // A checksum that does not parse is dropped, not the entry: the download itself is fine.
  if (const auto checksum = ParseChecksum(field.Raw("Checksum")).Value)
    entry->Checksum = checksum->Stored();
  if (!field.Integer("UseLogin", useLogin)) return nullptr;
  entry->UseLogin = useLogin.value_or(0);

  entry->User = UnscramblePassword(field.Raw("User"));
  entry->Password = UnscramblePassword(field.Raw("Password"));

  // No address holds markup: such a value could only be a planted field, so the entry goes.
  // Blanks and line breaks around it are no part of it.
  const std::string url(Trim(field.Address("URL")));
  if (!IsStorableAddress(url)) return nullptr;
  entry->SetURL(url);

  if (!field.Integer("UseProxy", useProxy) || !field.Integer("ResumeMode", resumeMode) ||
      !field.Integer("Sheduled", scheduled))
    return nullptr;
  entry->UseProxy = useProxy.value_or(0);
  const std::int32_t mode = resumeMode.value_or(0);
  entry->ResumeMode = mode >= 0 && mode <= 2 ? static_cast<std::uint8_t>(mode) : 0;
  entry->Sheduled = entry->State != dsDownloaded && scheduled.value_or(0) != 0;
  entry->BrowserCookies = field.Raw("BrowserCookies") == "1";

  // The download's own speed limit came later: lists without it (or with a value that is
  // no rate) leave the download to the settings' limit.
  std::optional<std::int32_t> rateLimit;
  if (field.Integer("RateLimit", rateLimit)) entry->RateLimit = std::max(rateLimit.value_or(0), 0);

  // Days up to 30 December 1899 are no date: the file never stores them.
  const std::string date = field.Raw("Date");
  entry->Date = date.empty() ? 0 : std::max<TDateTime>(ParseListDate(date).value_or(0), 0);
  return entry;
}

// --- Writing ----------------------------------------------------------------------------

std::string TextValue(std::string_view value) {
  return EscapeMarkup(EncodeListValue(value));
}

void WriteEntry(TListMarkupWriter& out, const TDownloadEntry& e) {
  out.BeginRecord("DownloadFile");
  out.Field("ID", std::to_string(e.ID));
  out.Field("URL", EncodeListValue(e.URL));
  out.Field("FileName", TextValue(e.FileName));
  out.Field("State", std::to_string(static_cast<int>(e.State)));
  if (!e.Comment.empty()) out.Field("Comment", TextValue(e.Comment));
  out.Field("Size", std::to_string(e.Size));
  out.Field("SaveDir", TextValue(e.SaveDir));
  if (e.DownloadedSize > 0) out.Field("DownloadedSize", std::to_string(e.DownloadedSize));
  if (!e.Referer.empty()) out.Field("Referer", TextValue(e.Referer));
  // The server's header value as it came: not converted, but escaped like any text.
  if (!e.LastModified.empty()) out.Field("LastModified", EscapeMarkup(e.LastModified));
  if (!e.SaveAs.empty()) out.Field("SaveAs", TextValue(e.SaveAs));
  if (e.UseLogin > 0) out.Field("UseLogin", std::to_string(e.UseLogin));
  // The scrambler's alphabet holds "<", ">" and "&" too.
  if (!e.User.empty()) out.Field("User", EscapeMarkup(ScramblePassword(e.User)));
  if (!e.Password.empty()) out.Field("Password", EscapeMarkup(ScramblePassword(e.Password)));
  if (e.UseProxy > 0) out.Field("UseProxy", std::to_string(e.UseProxy));
  if (e.ResumeMode != 0) out.Field("ResumeMode", std::to_string(e.ResumeMode));
  if (e.Sheduled) out.Field("Sheduled", "1");
  if (e.RateLimit > 0) out.Field("RateLimit", std::to_string(e.RateLimit));
  if (e.Date > 0) out.Field("Date", FormatListDate(e.Date));
  // After the fields other readers know: they find theirs where they expect them.
  if (e.BrowserCookies) out.Field("BrowserCookies", "1");
  if (!e.Checksum.empty()) out.Field("Checksum", EscapeMarkup(e.Checksum));
  out.EndRecord("DownloadFile");
}

std::string ErrorText(int error) {
  return std::strerror(error);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Values

namespace {

// Blanks and the bytes below them around a number are cut, as around every value.
constexpr TIntegerForm kListNumber{.Cut = TIntegerForm::TCut::Blanks};

}  // namespace

std::optional<std::int32_t> ParseListInteger(std::string_view text) {
  return ParseInt32(text, kListNumber);
}

std::optional<std::int64_t> ParseListSize(std::string_view text) {
  return ParseInt64(text, kListNumber);
}

std::string EncodeListValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t pos = 0; pos < value.size();) {
    const std::size_t length = Utf8SequenceLength(value, pos);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++pos;
    } else {
      out.append(value.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

std::optional<std::string> DecodeListValue(std::string_view value) {
  // The continuation bytes are taken as they come (only their low six bits count); what
  // must not happen is a character that starts on a continuation byte or is cut off.
  std::vector<std::uint32_t> units;
  for (std::size_t pos = 0; pos < value.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(value[i]); };
    const unsigned char lead = byte(pos);
    std::size_t follow = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if (lead >= 0xC0 && lead <= 0xDF) {
      follow = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      follow = 2;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      // Characters beyond 16 bits: our own writer keeps them as four bytes.
      follow = 3;
      cp = lead & 0x07;
    } else {
      return std::nullopt;
    }
    if (pos + follow >= value.size()) return std::nullopt;  // cut off by the end
    for (std::size_t i = 1; i <= follow; ++i)
      cp = (cp << 6) | (byte(pos + i) & 0x3F);
    units.push_back(cp);
    pos += follow + 1;
  }

  // Pairs of UTF-16 halves (older writers stored such characters as two units) are joined;
  // what cannot be a character becomes the default character.
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      cp = '?';
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string EscapeMarkup(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      // The reader makes every line break a CR LF pair: a lone one would not come back.
      case '\r':
        out += "&#13;";
        break;
      case '\n':
        out += "&#10;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string UnescapeMarkup(std::string_view value) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&#13;", '\r'}, {"&#10;", '\n'}};
  std::string out;
  out.reserve(value.size());
  for (std::size_t pos = 0; pos < value.size();) {
    bool replaced = false;
    for (const auto& [entity, character] : kEntities) {
      if (value.substr(pos).starts_with(entity)) {
        out += character;
        pos += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += value[pos++];
  }
  return out;
}

std::string FormatListDate(TDateTime date) {
  const TCalendarFields f = DecodeDateTime(date);
  char text[40];
  if (f.Hour == 0 && f.Minute == 0 && f.Second == 0 && f.Millisecond == 0)
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", f.Month, f.Day, f.Year);
  else
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", f.Month, f.Day, f.Year,
                  f.Hour, f.Minute, f.Second);
  return text;
}

std::optional<TDateTime> ParseListDate(std::string_view text) {
  const std::string value = Trimmed(text);
  std::size_t pos = 0;
  // Reads 1 to maxDigits digits (exactly maxDigits when exact) and then the separator.
  const auto number = [&](int minDigits, int maxDigits, char separator, int& out) {
    const std::size_t start = pos;
    out = 0;
    while (pos < value.size() && pos - start < static_cast<std::size_t>(maxDigits) &&
           value[pos] >= '0' && value[pos] <= '9')
      out = out * 10 + (value[pos++] - '0');
    if (pos - start < static_cast<std::size_t>(minDigits)) return false;
    if (separator == '\0') return true;
    if (pos >= value.size() || value[pos] != separator) return false;
    ++pos;
    return true;
  };
  TCalendarFields f;
  if (!number(1, 2, '/', f.Month) || !number(1, 2, '/', f.Day) || !number(4, 4, '\0', f.Year))
    return std::nullopt;
  if (pos < value.size()) {
    if (value[pos++] != ' ' || !number(1, 2, ':', f.Hour)) return std::nullopt;
    const bool withSeconds = value.find(':', pos) != std::string::npos;
    if (!number(2, 2, withSeconds ? ':' : '\0', f.Minute)) return std::nullopt;
    if (withSeconds && !number(2, 2, '\0', f.Second)) return std::nullopt;
    if (pos != value.size()) return std::nullopt;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (f.Year % 4 == 0 && f.Year % 100 != 0) || f.Year % 400 == 0;
  if (f.Month < 1 || f.Month > 12 || f.Day < 1 || f.Day > kDays[f.Month - 1] ||
      (f.Month == 2 && f.Day == 29 && !leap) || f.Hour > 23 || f.Minute > 59 || f.Second > 59)
    return std::nullopt;
  return EncodeDateTime(f);
}

// ---------------------------------------------------------------------------------------
// Text of the whole list

std::optional<std::string> BuildListFileText(TDownloadQueue& list) {
  TListMarkupWriter out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "DownloadList", list.NextID);
  bool scheduled = false;
  for (int i = 0; i < list.Count(); ++i) {
    TDownloadEntry* entry = list.At(i);
    if (entry == nullptr) continue;
    entry->RowIndex = i;
    // An inconsistent list must not overwrite a good file.
    // An address with markup would write it into the file.
    if (entry->ID < 0 || !IsStorableAddress(entry->URL) || entry->State > 10) return std::nullopt;
    WriteEntry(out, *entry);
    scheduled = scheduled || entry->Sheduled;
  }
  if (scheduled) list.HasScheduled = true;
  return out.Finish();
}

void ReadListFileText(std::string_view fileText, TDownloadQueue& list) {
  list.HasScheduled = false;
  list.Entries.clear();
  list.NextID = 1;

  const std::string all = WithCrLf(fileText);
  const std::size_t declarationEnd = all.find("?>");
  const bool utf8 = declarationEnd != std::string::npos &&
                    all.substr(0, declarationEnd + 2).find("UTF-8") != std::string::npos;
  const std::size_t listEnd = all.find("</DownloadList>");
  const std::string text = Trimmed(std::string_view(all).substr(0, listEnd));

  list.NextID = ReadNextID(text);

  constexpr std::string_view open = "<DownloadFile>";
  constexpr std::string_view close = "</DownloadFile>";
  const std::string_view rest(text);
  std::size_t pos = 0;
  while (true) {
    const std::size_t start = rest.find(open, pos);
    if (start == std::string_view::npos) break;
    const std::size_t end = rest.find(close, pos);
    // A body without its closing tag yields no entry, nor does anything after it.
    if (end == std::string_view::npos) break;
    const std::size_t from = start + open.size();
    const std::string_view body = end > from ? rest.substr(from, end - from) : std::string_view();
    pos = end + close.size();
    std::unique_ptr<TDownloadEntry> entry = ReadEntry(body, utf8, list);
    if (!entry) continue;
    if (entry->Sheduled) list.HasScheduled = true;
    list.Entries.push_back(std::move(entry));
  }
}

// ---------------------------------------------------------------------------------------
// Files

TListFileResult LoadListFileBytes(const std::string& path, std::string& text) {
  text.clear();
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return {TListFileStatus::Missing, {}};
  if (error) return {TListFileStatus::Unreadable, path + ": " + error.message()};
  if (status.type() != fs::file_type::regular)
    return {TListFileStatus::Unreadable, path + ": not a regular file"};
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return {TListFileStatus::Unreadable, path + ": " + error.message()};
  if (size > kMaxListFileSize) return {TListFileStatus::Unreadable, path + ": file too large"};

  std::ifstream in(path, std::ios::binary);
  if (!in) return {TListFileStatus::Unreadable, path + ": " + ErrorText(errno)};
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    text.clear();
    return {TListFileStatus::Unreadable, path + ": read error"};
  }
  return {};
}

TListFileResult StoreListFileBytes(const std::string& path, std::string_view text) {
  // The new file replaces the one the path leads to: a link to the list stays a link.
  const std::string target = RealListPath(path);
  int failure = 0;
  if (!WriteFileAtomically(target, text, TFileMode::OwnerOnly, &failure))
    return {TListFileStatus::Unwritable, path + ": " + ErrorText(failure)};
  return {};
}

// ---------------------------------------------------------------------------------------
// Owner of a list file

std::string RealListPath(const std::string& path) {
  std::error_code error;
  fs::path p = fs::absolute(path, error);
  if (error) p = path;
  // weakly_canonical stops at a link to a file not made yet; the links of the last part are
  // followed here (as many as the system itself follows).
  for (int links = 0; links < 40; ++links) {
    if (!fs::is_symlink(fs::symlink_status(p, error)) || error) break;
    const fs::path target = fs::read_symlink(p, error);
    if (error) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  const fs::path real = fs::weakly_canonical(p, error);
  return (error ? p.lexically_normal() : real).string();
}

TListFileLock::~TListFileLock() {
  Unlock();
}

TListFileLock::TStatus TListFileLock::Lock(const std::string& listPath) {
  Unlock();
  message_.clear();
  lockFileName_ = RealListPath(listPath) + ".lock";
  const int fd = ::open(lockFileName_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    message_ = lockFileName_ + ": " + ErrorText(errno);
    return TStatus::Failed;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      message_ = "the download list " + RealListPath(listPath) + " is in use by another process";
      return TStatus::Busy;
    }
    message_ = lockFileName_ + ": " + ErrorText(error);
    return TStatus::Failed;
  }
  fd_ = fd;
  return TStatus::Locked;
}

void TListFileLock::Unlock() {
  if (fd_ < 0) return;
  ::close(fd_);  // frees the lock
  fd_ = -1;
}
