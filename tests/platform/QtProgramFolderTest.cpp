/*
 * Tests how the program chooses and prepares its writable program folder, using temporary folder
 * trees in place of real installs. A table of cases drives `ChooseProgramFolder` over the
 * environment variable, the executable folder and the data home. Other tests check that
 * `PrepareProgramFolder` creates subfolders and copies shipped data. They also check how
 * `ShippedDataFolder` and `IsInstalledProgram` read build and installed layouts. The last tests
 * call `ProgramFolder` against the real process environment, which `TEnvironmentGuard` changes
 * only for the test's lifetime.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "base/ProgramFolder.h"
#include "fakes/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// Creates any missing parent folders first, so one call can write a file deep inside a fresh
// temporary tree; binary mode keeps the text byte for byte.
void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file as raw bytes through its stream buffer, so line endings and any trailing
// bytes come back unchanged for exact comparison.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Sets or clears an environment variable for one test and puts the old value back.
class TEnvironmentGuard {
 public:
  // Records the old value before changing anything, so the destructor can restore it; a variable
  // that was unset beforehand is unset again afterwards.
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
  // Copying is deleted because two guards for the same variable would each restore the old value,
  // and the second restore could undo a later change.
  TEnvironmentGuard(const TEnvironmentGuard&) = delete;
  TEnvironmentGuard& operator=(const TEnvironmentGuard&) = delete;

 private:
  // Only the pointer is kept, so the name passed in must outlive the guard; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// One row of the choice table: the first five fields set up the places handed to
// `ChooseProgramFolder`, and the last holds the folder it must return.
struct TChoiceCase {
  const char* Name;
  // An empty string plays an unset variable, as the rows with "" for `TarvexHome` and `DataHome`
  // show.
  const char* TarvexHome;
  bool ExecutableDirExists;
  // Languages is made only when the executable folder exists, since the missing folder of the
  // read-only cases is never created.
  bool ShippedDataBeside;  // Languages/ beside the program, as in the build tree
  const char* DataHome;
  const char* Expected;  // "@exe/" stands for the executable's folder
};

class QtProgramFolderChoiceTest : public ::testing::TestWithParam<TChoiceCase> {};

TEST_P(QtProgramFolderChoiceTest, FollowsTheRules) {
  const TChoiceCase& c = GetParam();
  TTempFolder temp;
  // A folder that does not exist cannot be written: as good as a read-only install.
  const std::string exe = c.ExecutableDirExists ? temp.Path().string() : temp / "missing";
  if (c.ShippedDataBeside && c.ExecutableDirExists)
    fs::create_directories(temp.Path() / "Languages");
  // The fourth place is the user's home: with no data home, the choice falls back to
  // "/home/u/.local/share/Tarvex/".
  const TProgramFolderPlaces places{c.TarvexHome, exe, c.DataHome, "/home/u"};
  std::string expected = c.Expected;
  // The executable folder is a fresh temporary path known only at run time, so the placeholder is
  // replaced here, with the trailing slash every result carries.
  if (expected == "@exe/") expected = exe + "/";
  EXPECT_EQ(ChooseProgramFolder(places), expected);
}

// The rows trace the order of the rules. A set home variable wins even over a writable folder with
// data ("/opt/tvx" gives "/opt/tvx/"), and a slash it already has is not doubled. Next comes the
// executable folder, only when it exists and holds Languages. Then comes the data home plus
// "Tarvex/" ("/data" gives "/data/Tarvex/"), and last the home's .local/share.
INSTANTIATE_TEST_SUITE_P(
    Places, QtProgramFolderChoiceTest,
    ::testing::Values(
        TChoiceCase{"HomeVariableWins", "/opt/tvx", true, true, "/data", "/opt/tvx/"},
        TChoiceCase{"HomeVariableKeepsItsSlash", "/opt/tvx/", false, false, "", "/opt/tvx/"},
        TChoiceCase{"WritableExecutableFolder", "", true, true, "/data", "@exe/"},
        // Run as root, an installed program could write into /usr: it must not.
        TChoiceCase{"WritableInstallWithoutData", "", true, false, "/data", "/data/Tarvex/"},
        TChoiceCase{"DataHomeWhenNotWritable", "", false, true, "/data", "/data/Tarvex/"},
        TChoiceCase{"DefaultDataHome", "", false, false, "", "/home/u/.local/share/Tarvex/"}),
    [](const auto& test) { return std::string(test.param.Name); });

// Prepare returns an empty string on success and takes the folder with its trailing slash, as
// `ProgramFolder` returns it; shipped data here is Languages and typeconn.cfg.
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
  // These three subfolders are always created, whatever is shipped.
  for (const char* sub : {"temp", "lists", "logs"})
    EXPECT_TRUE(fs::is_directory(folder / sub));
  EXPECT_EQ(ReadFile(folder / "Languages" / "English.lng"), "edited by the user");
  EXPECT_EQ(ReadFile(folder / "Languages" / "Russian.lng"), "shipped russian");
  EXPECT_EQ(ReadFile(folder / "typeconn.cfg"), "types");
  EXPECT_FALSE(fs::exists(folder / "unrelated.txt"));
  EXPECT_FALSE(fs::exists(folder / "help"));  // not shipped here, so not made up
}

// In a build tree the data sits beside the program, while an installed program in prefix/bin or
// prefix/lib/tarvex finds it under prefix/share/tarvex; a folder with neither gives an empty
// string.
TEST(QtProgramFolderTest, FindsTheShippedDataOfEachLayout) {
  TTempFolder temp;
  const fs::path build = temp.Path() / "build";
  const fs::path prefix = temp.Path() / "usr";
  fs::create_directories(build / "Languages");
  fs::create_directories(prefix / "share" / "tarvex" / "Languages");
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "lib" / "tarvex");
  const std::string shared = (prefix / "share" / "tarvex").string();
  EXPECT_EQ(ShippedDataFolder(build.string()), build.string());
  EXPECT_EQ(ShippedDataFolder((prefix / "bin").string()), shared);
  EXPECT_EQ(ShippedDataFolder((prefix / "lib" / "tarvex").string()), shared);
  EXPECT_EQ(ShippedDataFolder((temp.Path() / "nowhere").string()), "");
  // Only a program whose data was installed apart from it is an installed one.
  EXPECT_FALSE(IsInstalledProgram(build.string()));
  EXPECT_TRUE(IsInstalledProgram((prefix / "bin").string()));
  EXPECT_TRUE(IsInstalledProgram((prefix / "lib" / "tarvex").string()));
  EXPECT_FALSE(IsInstalledProgram((temp.Path() / "nowhere").string()));
  EXPECT_FALSE(RunsInstalled());  // the tests run from the build tree
}

// Runs Prepare three times against the same user folder to follow one install, a repeat of it, and
// an upgrade.
TEST(QtProgramFolderTest, ANewInstallationReplacesTheOldShippedCopies) {
  TTempFolder temp;
  const fs::path shipped = temp.Path() / "share";
  const fs::path folder = temp.Path() / "home";
  WriteFile(shipped / "Languages" / "English.lng", "version 1");
  WriteFile(folder / "lists" / "default.xml", "the user's list");
  WriteFile(folder / "Languages" / "Mine.lng", "the user's own language");
  // ASSERT rather than EXPECT, since every later step depends on this first copy having been made.
  ASSERT_EQ(PrepareProgramFolder(folder.string() + "/", shipped.string()), "");
  EXPECT_EQ(ReadFile(folder / "Languages" / "English.lng"), "version 1");

  // The same installation again: a copy the user changed stays.
  WriteFile(folder / "Languages" / "English.lng", "edited");
  // A repeat with unchanged shipped files must leave the user's edit alone.
  ASSERT_EQ(PrepareProgramFolder(folder.string() + "/", shipped.string()), "");
  EXPECT_EQ(ReadFile(folder / "Languages" / "English.lng"), "edited");

  // An upgrade brings new texts; what is not shipped is never touched.
  WriteFile(shipped / "Languages" / "English.lng", "version 2 with more texts");
  // Once the shipped file itself changes, the new version replaces the user's copy, while the
  // user's own language file and list are kept.
  ASSERT_EQ(PrepareProgramFolder(folder.string() + "/", shipped.string()), "");
  EXPECT_EQ(ReadFile(folder / "Languages" / "English.lng"), "version 2 with more texts");
  EXPECT_EQ(ReadFile(folder / "Languages" / "Mine.lng"), "the user's own language");
  EXPECT_EQ(ReadFile(folder / "lists" / "default.xml"), "the user's list");
}

// A regular file where the folder should be makes creation fail, and Prepare must say so with a
// non-empty message; no shipped folder is given.
TEST(QtProgramFolderTest, PrepareReportsAFolderThatCannotBeMade) {
  TTempFolder temp;
  WriteFile(temp.Path() / "file", "in the way");
  EXPECT_NE(PrepareProgramFolder(temp / "file", ""), "");
}

// `ProgramFolder` reads `TARVEX_HOME` itself and prepares the folder, which does not exist
// beforehand, so its temp subfolder appearing proves the preparation ran.
TEST(QtProgramFolderTest, TakesTarvexHomeFromTheEnvironment) {
  TTempFolder temp;
  const std::string home = temp / "portable";
  TEnvironmentGuard guard("TARVEX_HOME", home);
  EXPECT_EQ(ProgramFolder(), home + "/");
  EXPECT_TRUE(fs::is_directory(fs::path(home) / "temp"));
}

TEST(QtProgramFolderTest, WithoutTarvexHomeAProgramWithoutDataBesideItUsesTheDataHome) {
  // The test program's folder is writable but holds no shipped data, as an installed
  // program run by root.
  TTempFolder temp;
  // The home variable is cleared so it cannot win, and the data home points into the temporary
  // folder so nothing is written into the real user's data.
  TEnvironmentGuard home("TARVEX_HOME", std::nullopt);
  TEnvironmentGuard data("XDG_DATA_HOME", (temp.Path() / "data").string());
  // /proc/self/exe names the running test binary on Linux. The ASSERT guards the premise: with
  // Languages beside it, the executable folder would be chosen instead.
  const fs::path executableDir = fs::read_symlink("/proc/self/exe").parent_path();
  ASSERT_FALSE(fs::exists(executableDir / "Languages"));
  // The expected path follows the data-home rule, e.g. "<temp>/data" gives "<temp>/data/Tarvex/".
  EXPECT_EQ(ProgramFolder(), (temp.Path() / "data" / "Tarvex").string() + "/");
  EXPECT_TRUE(fs::is_directory(temp.Path() / "data" / "Tarvex" / "lists"));
}

}  // namespace
