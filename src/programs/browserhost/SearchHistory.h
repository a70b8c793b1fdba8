#pragma once

#include <string>
#include <vector>

#include "base/RegistryStore.h"

// The band's search history: one value per search under a key of its own, named by the
// search text, in the order written, newest first, at most ten.
inline constexpr const char* kSearchHistoryKey = "\\software\\toolband\\sample\\all\\History";
inline constexpr std::size_t kSearchHistorySize = 10;

class TSearchHistory {
 public:
  explicit TSearchHistory(TRegistryStore& store);  // not owned

  std::vector<std::string> LoadHistory();
  // Puts text first, replacing an entry equal to it without regard to case and dropping the
  // oldest beyond ten; a text of blanks only changes nothing. Returns the new list, also when
  // the store refused to keep it (the panel shows what the user did).
  std::vector<std::string> AddToHistory(const std::string& text);

 private:
  TRegistryStore& store_;
};
