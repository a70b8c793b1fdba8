#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/DateTime.h"

class TDownloadQueue;

// The download list's file: an XML-like text written and read line by line by our own code.
// Lines end in CR LF; logins are scrambled. Text values are written with the entities
// "&lt;", "&gt;" and "&amp;" (and line breaks as "&#13;" and "&#10;"); the address is
// written as it is, as it never holds markup.

enum class TListFileStatus {
  Ok,
  Missing,       // read: there is no such file (an empty list)
  Unreadable,    // read: the file exists but cannot be read
  Unwritable,    // write: the new file could not be written; the old one is intact
  Inconsistent,  // write: an entry cannot be stored; nothing was written
};

struct TListFileResult {
  TListFileStatus Status = TListFileStatus::Ok;
  std::string Message;  // what failed, for the user; "" when all went well
  bool Ok() const { return Status == TListFileStatus::Ok || Status == TListFileStatus::Missing; }
};

// The text of the list, or nothing when an entry has a negative ID, a state above 10 or a
// URL that IsStorableAddress refuses. Sets every RowIndex, and HasScheduled when an entry is
// scheduled.
std::optional<std::string> BuildListFileText(TDownloadQueue& list);

// Replaces the list's entries and NextID by those of a file's text; malformed entries are
// dropped one by one.
void ReadListFileText(std::string_view text, TDownloadQueue& list);

// The whole file; Missing or Unreadable leave text empty.
TListFileResult LoadListFileBytes(const std::string& path, std::string& text);
// Replaces the file as a whole: the text goes to a file beside it, reaches the disk, and is
// renamed over the old one, so that a failed save leaves the previous list. The file is
// readable by its owner only, as it holds logins.
TListFileResult StoreListFileBytes(const std::string& path, std::string_view text);

// Makes this process the one owner of a list file while it holds the lock: another process
// (tvx or tvxget) that loads and saves the same list would lose the entries of one of them.
// The lock is an advisory lock on a file beside the list, named after the list's real path,
// so every path that leads to the list (a link, a relative path) meets the same lock; the
// list itself is replaced on every save and cannot carry it. The kernel frees the lock when
// the process ends in any way. The lock file stays: removing it could let two processes
// hold locks on two different files of the same name.
class TListFileLock {
 public:
  enum class TStatus { Locked, Busy, Failed };

  TListFileLock() = default;
  ~TListFileLock();
  TListFileLock(const TListFileLock&) = delete;
  TListFileLock& operator=(const TListFileLock&) = delete;

  // Takes the lock of the list at listPath (which need not exist yet) without waiting, after
  // giving up any lock held before. Busy: another owner holds it. Failed: the lock file
  // cannot be made; Message says why.
  TStatus Lock(const std::string& listPath);
  void Unlock();
  bool Locked() const { return fd_ >= 0; }
  // The lock file of the last Lock.
  const std::string& LockFileName() const { return lockFileName_; }
  const std::string& Message() const { return message_; }

 private:
  int fd_ = -1;
  std::string lockFileName_;
  std::string message_;
};

// The file a list path leads to: absolute, links followed (also a link to a file not made
// yet), "." and ".." resolved.
std::string RealListPath(const std::string& path);

// Dates: month/day/year hh:mm:ss, two digits each but four for the year; midnight without
// its time. Reading also takes one-digit months, days and hours, and a time without seconds.
std::string FormatListDate(TDateTime date);
std::optional<TDateTime> ParseListDate(std::string_view text);

// Values in the file are UTF-8. Writing passes valid UTF-8 through and writes U+FFFD for a
// byte that is not part of any. Reading gives nothing for a value that is not well-formed.
std::string EncodeListValue(std::string_view value);
std::optional<std::string> DecodeListValue(std::string_view value);

// "<", ">", "&", CR and LF as "&lt;", "&gt;", "&amp;", "&#13;" and "&#10;", and back.
// Unescaping leaves every other "&" as it is, as older files hold values that were never
// escaped.
std::string EscapeMarkup(std::string_view value);
std::string UnescapeMarkup(std::string_view value);

// A decimal integer of 32 bits with an optional minus sign, blanks around it allowed.
std::optional<std::int32_t> ParseListInteger(std::string_view text);
// The same for sizes, which take 64 bits.
std::optional<std::int64_t> ParseListSize(std::string_view text);
