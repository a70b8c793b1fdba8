#include "fakes/TvxgetWords.h"

std::vector<std::string> TvxgetWords(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& hosts) {
  const std::string program = std::string(TVX_BUILD_DIR) + "/tvxget";
  if (hosts.empty()) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
  }
  std::string line = "mount --bind " + hosts.string() + " /etc/hosts && exec " + program;
  for (const std::string& argument : arguments)
    line += " '" + argument + "'";
  return {"unshare", "-m", "sh", "-c", line};
}

namespace {

// base/stderr.<n>.txt, n counting the runs.
std::filesystem::path NextLog(const std::filesystem::path& base) {
  static int runs = 0;
  return base / ("stderr." + std::to_string(++runs) + ".txt");
}

}  // namespace

TTvxget::TTvxget(const std::filesystem::path& base, const std::vector<std::string>& arguments,
                 int input, const std::filesystem::path& hosts)
    : TChildProgram(TvxgetWords(arguments, hosts), base, NextLog(base), kChildRunLimit, input) {}
