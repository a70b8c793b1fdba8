#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Every file name that comes from outside the program (an address's last segment, a
// redirection's, an FTP path, a Content-Disposition header, the name the browser add-on hands
// over) becomes a name on the disk through CleanServerFileName, and only through it, so that
// the list file, the partial file and the finished file always agree on one name.

// The longest name a server may choose, in bytes: room is left under the file system's 255
// for the partial suffix (".TVXf") and for the number a rename adds ("name12.zip").
inline constexpr std::size_t kMaxFileNameBytes = 240;

// The text with every byte that is not part of well-formed UTF-8 read as Windows-1252, the
// code page browsers assume for such bytes; a byte that code page leaves undefined becomes
// "_". Valid UTF-8 comes back as it is, so the result is the same however often it is
// applied, and a name seen again after a restart gives the same file name.
std::string RepairUtf8(std::string_view bytes);

// The name cut to at most maxBytes on a UTF-8 boundary, keeping its extension (the part
// from its last "." when that is at most 16 bytes and not the whole name).
std::string LimitFileNameLength(std::string_view name, std::size_t maxBytes = kMaxFileNameBytes);

// A name a server or an address chose, made harmless: bytes repaired as RepairUtf8 does;
// "/", "\", "<", ">" and control characters (C0, DEL, C1) and the bidirectional overrides
// that can disguise an extension become "_"; blanks around it go; a leading "." gets a "_"
// in front, so that no server creates a hidden file such as ".bash_profile"; at most
// kMaxFileNameBytes. An empty result becomes "download-from-HOST" (or "download" without a
// host), so that two downloads of "http://h/?id=1" never share one nameless partial file.
// "&" stays: the list file writes it as an entity.
std::string CleanServerFileName(std::string_view name, std::string_view host);

// A name the user typed, kept as typed except for what the file system cannot take: "/"
// and NUL become "_", the names "." and ".." become "_" and "__", and a name too long for
// the file system with the partial suffix is cut as LimitFileNameLength does.
inline constexpr std::size_t kMaxUserFileNameBytes = 255 - 5;  // room for ".TVXf"
std::string SafeFileName(std::string name);

// The file name the rule before CleanServerFileName gave a server's name ("/", NUL, "<" and
// ">" replaced, "." and ".." mapped, bytes kept raw): a partial file an older build left
// under it is found by it on resume.
std::string LegacyServerFileName(std::string name);

// Text from a server as a terminal may print it: control characters (C0, DEL, C1, which
// include ESC and so every escape sequence) become "?", and invalid UTF-8 is repaired.
std::string PrintableText(std::string_view text);
