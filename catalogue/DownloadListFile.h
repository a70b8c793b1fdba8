#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

class TDownloadFileList;

// The download list's file: an XML-like text written and read line by line by our own code.
// Lines end in CR LF; logins are scrambled. Text values are written with the entities
// "&lt;", "&gt;" and "&amp;"; the address is written as it is, as it never holds markup.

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
std::optional<std::string> BuildListFileText(TDownloadFileList& list);

// Replaces the list's entries and NextID by those of a file's text; malformed entries are
// dropped one by one.
void ReadListFileText(std::string_view text, TDownloadFileList& list);

// The whole file; Missing or Unreadable leave text empty.
TListFileResult LoadListFileBytes(const std::string& path, std::string& text);
// Replaces the file as a whole: the text goes to a file beside it, reaches the disk, and is
// renamed over the old one, so that a failed save leaves the previous list. The file is
// readable by its owner only, as it holds logins.
TListFileResult StoreListFileBytes(const std::string& path, std::string_view text);

// Dates: month/day/year hh:mm:ss, two digits each but four for the year; midnight without
// its time. Reading also takes one-digit months, days and hours, and a time without seconds.
std::string FormatListDate(TDateTime date);
std::optional<TDateTime> ParseListDate(std::string_view text);

// Values in the file are UTF-8. Writing passes valid UTF-8 through and writes U+FFFD for a
// byte that is not part of any. Reading gives nothing for a value that is not well-formed.
std::string EncodeListValue(std::string_view value);
std::optional<std::string> DecodeListValue(std::string_view value);

// "<", ">" and "&" as "&lt;", "&gt;" and "&amp;", and back. Unescaping leaves every other
// "&" as it is, as older files hold values that were never escaped.
std::string EscapeMarkup(std::string_view value);
std::string UnescapeMarkup(std::string_view value);

// A decimal integer of 32 bits with an optional minus sign, blanks around it allowed.
std::optional<std::int32_t> ParseListInteger(std::string_view text);
