#pragma once

#include <string>
#include <string_view>

// Text helpers the protocol code shares. ASCII only: headers, replies and addresses are
// compared byte for byte, never by the user's locale.

// A blank or a control character, DEL included.
bool IsBlankOrControl(char c);

// Without leading and trailing blanks and control characters (DEL included).
std::string_view Trim(std::string_view text);

// Without leading and trailing bytes up to the blank (DEL stays): what FTP replies and
// listings are cut by.
std::string_view TrimBlanks(std::string_view text);

char LowerAscii(char c);
std::string LowerCase(std::string_view text);
// The same letters, in any case (ASCII): header names, schemes.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
