#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "fakes/TestPaths.h"
#include "platform/qt/ProgramFolder.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Sets or clears an environment variable for one test and puts the old value back.
class TEnvironmentGuard {
 public:
  TEnvironmentGuard(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~TEnvironmentGuard() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  TEnvironmentGuard(const TEnvironmentGuard&) = delete;
  TEnvironmentGuard& operator=(const TEnvironmentGuard&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct TChoiceCase {
  const char* Name;
  const char* TarvexHome;
  bool ExecutableDirExists;
  const char* DataHome;
  const char* Expected;  // "@exe/" stands for the executable's folder
};

class QtProgramFolderChoiceTest : public ::testing::TestWithParam<TChoiceCase> {};

TEST_P(QtProgramFolderChoiceTest, FollowsTheRules) {
  const TChoiceCase& c = GetParam();
  TTempFolder temp;
  // A folder that does not exist cannot be written: as good as a read-only install.
  const std::string exe = c.ExecutableDirExists ? temp.Path().string() : temp / "missing";
  const TProgramFolderPlaces places{c.TarvexHome, exe, c.DataHome, "/home/u"};
  std::string expected = c.Expected;
  if (expected == "@exe/") expected = exe + "/";
  EXPECT_EQ(ChooseProgramFolder(places), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Places, QtProgramFolderChoiceTest,
    ::testing::Values(TChoiceCase{"HomeVariableWins", "/opt/tvx", true, "/data", "/opt/tvx/"},
                      TChoiceCase{"HomeVariableKeepsItsSlash", "/opt/tvx/", false, "", "/opt/tvx/"},
                      TChoiceCase{"WritableExecutableFolder", "", true, "/data", "@exe/"},
                      TChoiceCase{"DataHomeWhenNotWritable", "", false, "/data", "/data/Tarvex/"},
                      TChoiceCase{"DefaultDataHome", "", false, "",
                                  "/home/u/.local/share/Tarvex/"}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(QtProgramFolderTest, PrepareMakesSubfoldersAndCopiesOnlyMissingShippedData) {
  TTempFolder temp;
  const fs::path shipped = temp.Path() / "bin";
  WriteFile(shipped / "Languages" / "English.lng", "shipped english");
  WriteFile(shipped / "Languages" / "Russian.lng", "shipped russian");
  WriteFile(shipped / "typeconn.cfg", "types");
  WriteFile(shipped / "unrelated.txt", "not shipped");
  const fs::path folder = temp.Path() / "home";
  WriteFile(folder / "Languages" / "English.lng", "edited by the user");

  EXPECT_EQ(PrepareProgramFolder(folder.string() + "/", shipped.string()), "");
  for (const char* sub : {"temp", "lists", "logs"})
    EXPECT_TRUE(fs::is_directory(folder / sub));
  EXPECT_EQ(ReadFile(folder / "Languages" / "English.lng"), "edited by the user");
  EXPECT_EQ(ReadFile(folder / "Languages" / "Russian.lng"), "shipped russian");
  EXPECT_EQ(ReadFile(folder / "typeconn.cfg"), "types");
  EXPECT_FALSE(fs::exists(folder / "unrelated.txt"));
  EXPECT_FALSE(fs::exists(folder / "help"));  // not shipped here, so not made up
}

TEST(QtProgramFolderTest, PrepareReportsAFolderThatCannotBeMade) {
  TTempFolder temp;
  WriteFile(temp.Path() / "file", "in the way");
  EXPECT_NE(PrepareProgramFolder(temp / "file", ""), "");
}

TEST(QtProgramFolderTest, TakesTarvexHomeFromTheEnvironment) {
  TTempFolder temp;
  const std::string home = temp / "portable";
  TEnvironmentGuard guard("TARVEX_HOME", home);
  EXPECT_EQ(ProgramFolder(), home + "/");
  EXPECT_TRUE(fs::is_directory(fs::path(home) / "temp"));
}

TEST(QtProgramFolderTest, WithoutTarvexHomeUsesTheWritableExecutableFolder) {
  TEnvironmentGuard guard("TARVEX_HOME", std::nullopt);
  const fs::path executableDir = fs::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(ProgramFolder(), executableDir.string() + "/");
  EXPECT_TRUE(fs::is_directory(executableDir / "lists"));
}

}  // namespace
