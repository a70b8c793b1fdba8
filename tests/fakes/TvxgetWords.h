#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The words that start this build's tvxget with the arguments, for TChildProgram. With a
// hosts file it runs in a mount namespace of its own in which that file stands for
// /etc/hosts (nothing of the machine's changes).
std::vector<std::string> TvxgetWords(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& hosts = {});
