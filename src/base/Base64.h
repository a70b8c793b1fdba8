#pragma once

#include <string>
#include <string_view>

// The standard Base64 alphabet with "=" padding, as one unbroken line (no line breaks
// however long the input): the form HTTP Basic credentials are sent in.
std::string EncodeBase64(std::string_view bytes);
