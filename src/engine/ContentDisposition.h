#pragma once

#include <optional>
#include <string>
#include <string_view>

// The file name a "Content-Disposition" header value proposes (RFC 6266), as browsers read
// it: "filename*" (RFC 8187: charset'language'percent-encoded) when its charset is one we
// read (UTF-8, ISO-8859-1 and the Windows code pages 1250 to 1253), else "filename" (a token
// or a quoted string with backslash escapes). The disposition type does not matter: a
// download is saved, "inline" or not. Only the last path segment counts (RFC 6266 section
// 4.3), so "../../x" and "C:\dir\x" give "x". Nothing when the value names no file.
//
// The value comes from a server: any text gives an answer without crashing or reading past
// it. The name is bytes as sent; CleanServerFileName makes it a file name.
std::optional<std::string> ContentDispositionFileName(std::string_view value);

// The bytes of an RFC 8187 ext-value ("UTF-8''%e2%82%ac.txt") as UTF-8; nothing for a
// malformed value or a charset not read. Exposed for the tests.
std::optional<std::string> DecodeExtendedValue(std::string_view value);
