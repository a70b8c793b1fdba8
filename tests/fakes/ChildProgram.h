#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A guard against a child program that hangs, not a measure of anything.
constexpr std::chrono::milliseconds kChildRunLimit = std::chrono::seconds(120);

// A program (tvxget, as a user starts it) running as a child process with the test's own
// program folder and settings: TARVEX_HOME = base/home and XDG_CONFIG_HOME = base/config in
// place of the environment's. Its standard error goes to the log file; its standard input
// comes from `input` (a terminal in a test) or else from /dev/null. words[0] is found on
// PATH when it is not a path.
class TChildProgram {
 public:
  TChildProgram(std::vector<std::string> words, const std::filesystem::path& base,
                std::filesystem::path log, std::chrono::milliseconds limit, int input = -1);
  ~TChildProgram();
  TChildProgram(const TChildProgram&) = delete;
  TChildProgram& operator=(const TChildProgram&) = delete;

  void Signal(int signal);
  // The exit status, or 128 + the signal that ended it; a program still running at the
  // limit (a guard against a hang, not a measure) is killed.
  int Wait();
  std::string Output() const;

 private:
  std::filesystem::path log_;
  std::chrono::milliseconds limit_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Makes the program folder and the settings folder TChildProgram gives the child (base/home
// and base/config), with the shipped languages in the program folder.
void PrepareChildFolders(const std::filesystem::path& base);

// Waits for file events in a folder until the condition holds; false when it did not within
// the limit.
bool WaitInFolder(const std::filesystem::path& folder, const std::function<bool()>& condition,
                  std::chrono::milliseconds limit = kChildRunLimit);

// How far a child's download has come, read from its files while it runs: the size of a
// file (0 while it does not exist), and the bytes the small table of a partial file says are
// in (its first record's position; -1 without a table).
std::uintmax_t SizeOf(const std::filesystem::path& path);
std::int32_t TablePosition(const std::filesystem::path& partial);
