#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/ChildProgram.h"

// The words that start this build's tvxget with the arguments, for TChildProgram. With a
// hosts file it runs in a mount namespace of its own in which that file stands for
// /etc/hosts (nothing of the machine's changes).
std::vector<std::string> TvxgetWords(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& hosts = {});

// This build's tvxget as a user starts it, with the test's own folders (TChildProgram):
// standard error goes to base/stderr.<n>.txt, n counting the runs of the test program;
// standard input is `input` (a terminal in a test) or /dev/null; with a hosts file it runs as
// TvxgetWords says. A run still going at kChildRunLimit is killed.
class TTvxget : public TChildProgram {
 public:
  TTvxget(const std::filesystem::path& base, const std::vector<std::string>& arguments,
          int input = -1, const std::filesystem::path& hosts = {});
};
