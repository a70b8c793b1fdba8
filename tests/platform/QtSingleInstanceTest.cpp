/*
 * Tests the single-instance lock and the choice of a private runtime folder. The lock tests run
 * inside `TIsolatedSession`, so each test's lock files land in its own XDG_RUNTIME_DIR and the
 * whole temporary tree can be inspected afterwards. The runtime-folder cases build one state of
 * the shared fallback folder each: missing, ours but open to all, a symlink, or another user's.
 * They then check which folder `ChooseRuntimeFolder` returns and that it is a real directory with
 * mode 0700 owned by the effective user.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "QtRuntimeTestSupport.h"
#include "base/RuntimeFolder.h"
#include "base/SingleInstance.h"

namespace fs = std::filesystem;

namespace {

// The first holder sits in a `unique_ptr` so it can be ended mid-test; the default title gives the
// lock file "Tarvex-<euid>.lock" in the runtime folder.
TEST(QtSingleInstanceTest, OneHolderPerTitleUntilTheHolderEnds) {
  TIsolatedSession session;
  auto first = std::make_unique<TSingleInstance>();
  TSingleInstance second;
  TSingleInstance otherTitle("Other");
  ASSERT_TRUE(first->Acquire());
  EXPECT_TRUE(first->Acquire());  // asking again keeps what it holds
  EXPECT_FALSE(second.Acquire());
  EXPECT_TRUE(otherTitle.Acquire());
  EXPECT_TRUE(
      fs::exists(session.RuntimeFolder() + "/Tarvex-" + std::to_string(geteuid()) + ".lock"));
  // Destroying the holder releases the lock, so the waiting instance with the same title can now
  // take it.
  first.reset();
  EXPECT_TRUE(second.Acquire());
}

// After acquiring with the title "../x", the session folder must still hold only its two
// subfolders, so the title never escaped the run folder.
TEST(QtSingleInstanceTest, ATitleCannotLeaveTheRuntimeFolder) {
  TIsolatedSession session;
  TSingleInstance instance("../x");
  ASSERT_TRUE(instance.Acquire());
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(session.Folder()))
    names.insert(item.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"config", "run"}));
}

// Missing: no fallback folder. OursLoose: ours with mode 0777. LinkToOurs: a symlink to a folder
// we own. Foreign: owned by user 65534.
enum class TFallbackState { Missing, OursLoose, LinkToOurs, Foreign };

struct TRuntimeCase {
  const char* Name;
  const char* XdgRuntimeDir;  // "@" stands for an existing folder of the test
  TFallbackState Fallback;
  bool ExpectXdg;     // else a fallback folder:
  bool ExpectShared;  // the shared one, else the one in the user's own folder
};

class QtRuntimeFolderTest : public ::testing::TestWithParam<TRuntimeCase> {};

TEST_P(QtRuntimeFolderTest, IsPrivateToTheUser) {
  const TRuntimeCase& c = GetParam();
  TShortTempFolder temp;
  // "@" becomes the temporary xdg folder, created just below; other values are passed as written,
  // e.g. the relative "run" or "/nonexistent/run".
  const std::string xdg =
      std::string(c.XdgRuntimeDir) == "@" ? temp.Path() + "/xdg" : c.XdgRuntimeDir;
  fs::create_directories(temp.Path() + "/xdg");
  const std::string parent = temp.Path() + "/tmp";
  fs::create_directories(parent);
  // The shared fallback is the parent plus "tarvex-<euid>", the name the chooser is expected to
  // use there.
  const std::string fallback = parent + "/tarvex-" + std::to_string(geteuid());
  switch (c.Fallback) {
    case TFallbackState::Missing:
      break;
    case TFallbackState::OursLoose:
      ASSERT_EQ(mkdir(fallback.c_str(), 0777), 0);
      // chmod follows mkdir because the umask can strip bits from the mode mkdir is given; only
      // chmod guarantees the loose 0777.
      ASSERT_EQ(chmod(fallback.c_str(), 0777), 0);
      break;
    case TFallbackState::LinkToOurs:
      fs::create_directory_symlink(temp.Path() + "/xdg", fallback);
      break;
    case TFallbackState::Foreign:
      ASSERT_EQ(mkdir(fallback.c_str(), 0700), 0);
      // Giving a folder to another user needs root, so without it the case is skipped rather than
      // failed.
      if (chown(fallback.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
      break;
  }
  const std::string own = temp.Path() + "/cache";
  const std::string chosen = ChooseRuntimeFolder(xdg, parent, own);
  if (c.ExpectXdg) {
    EXPECT_EQ(chosen, xdg);
  } else {
    // When the shared name is refused, the fallback is "tarvex-<euid>" inside the user's own
    // folder.
    const std::string expected =
        c.ExpectShared ? fallback : own + "/tarvex-" + std::to_string(geteuid());
    ASSERT_EQ(chosen, expected);
    struct stat info {};
    // lstat does not follow links, so a symlink left at the chosen path fails the directory check;
    // that is how the LinkToOurs case is caught.
    ASSERT_EQ(lstat(expected.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // In the OursLoose case the existing folder must have been tightened from 0777 to 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
  }
}

// With a usable session folder it wins even over a foreign fallback. An empty, relative or missing
// session folder falls back to the shared folder, and a link or another user's folder there sends
// the choice to the user's own folder.
INSTANTIATE_TEST_SUITE_P(
    Places, QtRuntimeFolderTest,
    ::testing::Values(
        TRuntimeCase{"SessionFolder", "@", TFallbackState::Foreign, true, true},
        TRuntimeCase{"NoSessionFolder", "", TFallbackState::Missing, false, true},
        TRuntimeCase{"RelativeSessionFolder", "run", TFallbackState::Missing, false, true},
        TRuntimeCase{"SessionFolderMissing", "/nonexistent/run", TFallbackState::Missing, false,
                     true},
        TRuntimeCase{"OwnLooseFolderIsClosed", "", TFallbackState::OursLoose, false, true},
        // A name taken in the shared folder is refused, and the program still starts.
        TRuntimeCase{"LinkIsRefused", "", TFallbackState::LinkToOurs, false, false},
        TRuntimeCase{"AnotherUsersFolderIsRefused", "", TFallbackState::Foreign, false, false}),
    [](const auto& test) { return std::string(test.param.Name); });

}  // namespace
