#pragma once

#include <string_view>

// Whether the capture switch (the IEInt value) is on: a decimal integer other than zero.
// Anything else, an empty value included, counts as off.
bool CaptureEnabled(std::string_view value);

// Whether a download from this address is one of the kinds the user wants the program to
// take: no query ("?"), an address the program can fetch, and the text after its last "."
// equal, without regard to case, to one of the blank-separated words of `extensions`.
bool ExtensionTest(std::string_view url, std::string_view extensions);
