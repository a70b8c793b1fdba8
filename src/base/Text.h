#pragma once

#include <cstdint>
#include <optional>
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

// What a decimal integer's text may hold besides its digits. Stored files, settings and
// server replies each accepted their own form before they shared one parser, and each
// keeps it.
struct TIntegerForm {
  enum class TCut { Nothing, Blanks, BlanksAndControls };
  TCut Cut = TCut::Nothing;  // cut first: TrimBlanks (Blanks) or Trim (BlanksAndControls)
  bool Plus = false;         // then one leading "+" is skipped
  bool Minus = true;         // a leading "-" makes the number negative; else digits only
};

// The decimal integer that is the whole text (in `form`); nothing when the text holds
// anything else or the number does not fit the type.
std::optional<std::int32_t> ParseInt32(std::string_view text, TIntegerForm form = {});
std::optional<std::int64_t> ParseInt64(std::string_view text, TIntegerForm form = {});

// The length of the well-formed UTF-8 sequence at `at` (< text.size()), or 0 when the byte
// there starts none (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);
