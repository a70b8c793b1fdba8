#pragma once

#include <string>
#include <string_view>

// Whole-file reads of the small files the program keeps.

enum class TReadStatus { Read, Missing, Failed };

// The file's bytes into data; Missing when there is no file, Failed when it exists but is
// no regular file or cannot be read.
TReadStatus ReadWholeFile(const std::string& path, std::string& data);
