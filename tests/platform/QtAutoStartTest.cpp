/*
 * Tests the writing of the login autostart entry and of the recorded program path against a
 * throwaway session folder. Each case turns the entry on and off through SetAutoStartEntry and
 * checks the file's exact text, its place under the configuration folder (or below HOME when
 * XDG_CONFIG_HOME is unset), and that bad program paths or an unusable folder are refused. A last
 * test checks that WriteExeFile stores this test binary's absolute path in the registry.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "QtRuntimeTestSupport.h"
#include "app/AutoStart.h"
#include "base/IniRegistryStore.h"
#include "base/ProgramRegistry.h"

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file gives an empty string, so a failed write shows up as a mismatch
// rather than a crash.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct TEntryCase {
  const char* Name;
  const char* Program;
  const char* ExecLine;
};

class QtAutoStartEntryTest : public ::testing::TestWithParam<TEntryCase> {};

TEST_P(QtAutoStartEntryTest, IsWrittenAsADesktopEntryAndRemoved) {
  const TEntryCase& c = GetParam();
  TIsolatedSession session;
  // TIsolatedSession supplies the configuration folder, so the entry never lands in the real
  // user's autostart folder.
  const std::string entry = session.ConfigFolder() + "/autostart/tarvex.desktop";
  ASSERT_EQ(AutoStartEntryPath(), entry);

  // The text is compared whole, so any change in key order or line ends fails every case.
  ASSERT_TRUE(SetAutoStartEntry(true, c.Program));
  EXPECT_EQ(ReadFile(entry), std::string("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Tarvex\n") +
                                 c.ExecLine +
                                 "\n"
                                 "X-GNOME-Autostart-enabled=true\n");
  // Only the entry: no temporary stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(entry).parent_path()),
                          fs::directory_iterator()),
            1);

  // Turning the entry off deletes the file; turning it off again when no file exists must still
  // report success.
  EXPECT_TRUE(SetAutoStartEntry(false, c.Program));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(SetAutoStartEntry(false, c.Program));  // already off
}

// Quoting is that of the desktop entry's Exec key, then backslashes are escaped once more as
// in every string value of the file.
INSTANTIATE_TEST_SUITE_P(
    Programs, QtAutoStartEntryTest,
    ::testing::Values(
        TEntryCase{"Plain", "/usr/bin/tvx", "Exec=/usr/bin/tvx -autorun"},
        TEntryCase{"Blank", "/home/a b/tvx", "Exec=\"/home/a b/tvx\" -autorun"},
        TEntryCase{"QuoteAndDollar", "/opt/$x\"y/tvx", "Exec=\"/opt/\\\\$x\\\\\"y/tvx\" -autorun"},
        TEntryCase{"Backslash", "/opt/a\\b/tvx", "Exec=\"/opt/a\\\\\\\\b/tvx\" -autorun"},
        TEntryCase{"Percent", "/opt/100%/tvx", "Exec=/opt/100%%/tvx -autorun"},
        TEntryCase{"LineBreak", "/opt/a\nb/tvx", "Exec=\"/opt/a\\nb/tvx\" -autorun"}),
    [](const auto& test) { return std::string(test.param.Name); });

// Neither refused call may leave a file behind, which the next check confirms.
TEST(QtAutoStartTest, RefusesWhatItCannotWrite) {
  TIsolatedSession session;
  EXPECT_FALSE(SetAutoStartEntry(true, "tvx"));  // a relative path starts nothing at login
  EXPECT_FALSE(SetAutoStartEntry(true, ""));
  EXPECT_FALSE(fs::exists(session.ConfigFolder() + "/autostart/tarvex.desktop"));

  // A plain file where the autostart folder should be makes creating the folder fail, so the write
  // must report false.
  std::ofstream(session.ConfigFolder() + "/autostart") << "a file in the folder's place";
  EXPECT_FALSE(SetAutoStartEntry(true, "/usr/bin/tvx"));
}

// With XDG_CONFIG_HOME unset, the path is derived from HOME plus ".config".
TEST(QtAutoStartTest, WithoutConfigHomeTheEntryGoesBelowHome) {
  TIsolatedSession session;
  TEnvironmentOverride config("XDG_CONFIG_HOME", std::nullopt);
  TEnvironmentOverride home("HOME", session.Folder());
  EXPECT_EQ(AutoStartEntryPath(), session.Folder() + "/.config/autostart/tarvex.desktop");
}

TEST(QtAutoStartTest, ExeFileNamesThisProgram) {
  TIsolatedSession session;
  TIniRegistryStore store(session.ConfigFolder() + "/Orvel");
  TProgramRegistry registry("Tarvex", &store);
  ASSERT_TRUE(WriteExeFile(registry));
  const std::string written = registry.ReadValue("ExeFile");
  EXPECT_TRUE(fs::path(written).is_absolute()) << written;
  // Compared with fs::equivalent rather than as text, so the check still holds when the build path
  // contains a symlink or a different spelling.
  EXPECT_TRUE(fs::equivalent(written, std::string(TVX_BUILD_DIR) + "/tests/tests_platform"));
}

}  // namespace
