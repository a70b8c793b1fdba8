#pragma once

#include <string>
#include <string_view>

// Language files written for the other desktop platform are in the single-byte code page of
// their language; everything inside the program is UTF-8. These helpers bridge the two.

// True when Text is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool IsValidUtf8(std::string_view text);

// The Windows code page that a font character-set number stands for (0 and 1 = 1252,
// 161 = 1253, 162 = 1254, 186 = 1257, 204 = 1251, 238 = 1250); 0 when none of these.
int CodePageOfCharset(int charset);

// Bytes in the given code page as UTF-8. Bytes the code page leaves undefined become U+FFFD;
// a code page that is not supported is read as Windows-1252, so that every input gives
// valid UTF-8.
std::string CodePageToUtf8(std::string_view bytes, int codePage);
