/*
 * Tests TIniRegistryStore, which keeps registry-style keys and typed values in INI files inside a
 * folder, one file per root. Values written by one store are read through a fresh store on the
 * same folder, so each check goes through the file. Other tests cover key path matching, refused
 * values, file and folder modes, reading damaged files and refusing to overwrite unreadable ones.
 * They also cover two processes writing at once and the default folder chosen from XDG_CONFIG_HOME
 * and HOME.
 */
#include "base/IniRegistryStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "fakes/TestPaths.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kUser = TRegistryRoot::CurrentUser;
// The leading backslash is part of the key path; later tests show outer backslashes are ignored.
constexpr std::string_view kKey = "\\Software\\Orvel\\Tarvex";

TRegistryValue String(std::string text) {
  return {TRegistryValueKind::String, std::move(text)};
}

void WriteFile(const fs::path& file, std::string_view text) {
  // The temporary stream is flushed and closed at the end of the statement.
  std::ofstream(file, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns only the permission bits; a failed stat is recorded as a test failure and then gives 0,
// from the zero-initialized struct.
unsigned Mode(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(IniRegistryStore, ValuesOfEveryKindReadBackThroughAFreshStore) {
  TTempFolder folder;
  std::string allBytes;
  for (int i = 0; i < 256; ++i)
    allBytes += static_cast<char>(i);
  struct TCase {
    std::string Name;
    TRegistryValue Value;
  };
  // Names and data collide with INI syntax on purpose: the empty default name, line ends, leading
  // blanks, equals signs, brackets, semicolons, percent escapes, NUL, and all 256 bytes as Binary.
  // Each must read back unchanged.
  const TCase cases[] = {
      {"Plain", String("English")},
      {"Empty", String("")},
      {"", String("the default value")},
      {"Lines", String("one\r\ntwo\nthree\r")},
      {"Specials", String(" %41 = [x] ;c \t%")},
      {"Nul", String(std::string("a\0b", 3))},
      {"Utf8", String("Загрузки")},
      {"name=with=equals", String("x=y")},
      {"[Section]", String("not a section")},
      {";Comment", String("not a comment")},
      {"%7e", String("name with a percent sign")},
      {"Count", {TRegistryValueKind::Integer, "-42"}},
      {"Blob", {TRegistryValueKind::Binary, allBytes}},
  };
  {
    // This store is destroyed at the closing brace, so the reread below starts from the file
    // alone.
    TIniRegistryStore store(folder.Path());
    for (const auto& c : cases)
      ASSERT_TRUE(store.WriteValue(kUser, kKey, c.Name, c.Value)) << c.Name;
  }
  TIniRegistryStore reread(folder.Path());
  std::vector<std::string> names;
  for (const auto& c : cases) {
    const TRegistryValue value = reread.ReadValue(kUser, kKey, c.Name);
    EXPECT_EQ(value.Kind, c.Value.Kind) << c.Name;
    EXPECT_EQ(value.Data, c.Value.Data) << c.Name;
    names.push_back(c.Name);
  }
  // ValueNames lists the names in the order they were first written.
  EXPECT_EQ(reread.ValueNames(kUser, kKey), names);
}

TEST(IniRegistryStore, KeyPathsIgnoreCaseAndOuterBackslashesButValueNamesDoNot) {
  TTempFolder folder;
  TIniRegistryStore store(folder.Path());
  ASSERT_TRUE(store.WriteValue(kUser, kKey, "Language", String("Russian")));

  // Key paths match case-insensitively and with a trailing backslash, but value names are
  // case-sensitive.
  EXPECT_EQ(store.ReadValue(kUser, "software\\ORVEL\\tarvex\\", "Language").Data, "Russian");
  EXPECT_EQ(store.ReadValue(kUser, kKey, "language").Kind, TRegistryValueKind::Missing);
  EXPECT_TRUE(store.KeyExists(kUser, "\\SOFTWARE\\Orvel"));  // parents exist implicitly
  // A prefix of a key name is not a key; only whole path components match.
  EXPECT_FALSE(store.KeyExists(kUser, "\\Software\\Orv"));
  // Each root is separate: a value under CurrentUser is not seen under LocalMachine.
  EXPECT_EQ(store.ReadValue(TRegistryRoot::LocalMachine, kKey, "Language").Kind,
            TRegistryValueKind::Missing);

  ASSERT_TRUE(store.CreateKey(kUser, "\\Software\\Orvel\\TVXBar\\History"));
  // Subkey names keep their stored case; an empty path lists the top-level keys.
  EXPECT_EQ(store.SubKeys(kUser, "\\software\\orvel"),
            (std::vector<std::string>{"Tarvex", "TVXBar"}));
  EXPECT_EQ(store.SubKeys(kUser, ""), (std::vector<std::string>{"Software"}));

  ASSERT_TRUE(store.DeleteValue(kUser, kKey, "Language"));
  // Deleting an absent value returns false, and deleting a key's only value leaves the key itself
  // existing.
  EXPECT_FALSE(store.DeleteValue(kUser, kKey, "Language"));
  EXPECT_TRUE(store.KeyExists(kUser, kKey));

  // Deleting a key removes its whole subtree; deleting it again, or the root path "\", returns
  // false.
  ASSERT_TRUE(store.DeleteKey(kUser, "\\Software\\Orvel"));
  EXPECT_FALSE(store.KeyExists(kUser, "\\Software\\Orvel\\TVXBar\\History"));
  EXPECT_FALSE(store.DeleteKey(kUser, "\\Software\\Orvel"));
  EXPECT_FALSE(store.DeleteKey(kUser, "\\"));
}

TEST(IniRegistryStore, RefusesValuesItCouldNotReadBack) {
  TTempFolder folder;
  TIniRegistryStore store(folder.Path());
  ASSERT_TRUE(store.WriteValue(kUser, kKey, "Count", {TRegistryValueKind::Integer, "7"}));
  const std::string before = ReadFile(store.FileOf(kUser));

  // Integer data must be a whole decimal number, and a default-constructed value is refused too; a
  // refused write leaves the file byte-for-byte as it was.
  EXPECT_FALSE(store.WriteValue(kUser, kKey, "Count", {TRegistryValueKind::Integer, "7 days"}));
  EXPECT_FALSE(store.WriteValue(kUser, kKey, "Count", {TRegistryValueKind::Integer, ""}));
  EXPECT_FALSE(store.WriteValue(kUser, kKey, "Count", {}));
  EXPECT_EQ(ReadFile(store.FileOf(kUser)), before);
}

TEST(IniRegistryStore, FilesAreTheUsersAloneAndNoTemporaryFileStays) {
  TTempFolder folder;
  const fs::path nested = folder.Path() / "config" / "Orvel";
  TIniRegistryStore store(nested);
  ASSERT_TRUE(store.WriteValue(kUser, kKey, "A", String("1")));
  ASSERT_TRUE(store.WriteValue(kUser, kKey, "A", String("2")));
  ASSERT_TRUE(store.WriteValue(TRegistryRoot::ClassesRoot, "\\Tvx.Class", "", String("x")));

  // The nested folders are created on demand with mode 0700, and every file in them, lock files
  // included, has mode 0600.
  EXPECT_EQ(Mode(nested), 0700u);
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(nested)) {
    files.insert(entry.path().filename().string());
    EXPECT_EQ(Mode(entry.path()), 0600u) << entry.path();
  }
  // Only the two INI files and their lock files remain after the rewrites.
  EXPECT_EQ(files,
            (std::set<std::string>{"HKCU.ini", "HKCU.ini.lock", "HKCR.ini", "HKCR.ini.lock"}));
}

// A file damaged by hand or cut off by a full disk elsewhere: what can be read is read.
TEST(IniRegistryStore, DamagedFilesYieldTheirReadableValues) {
  struct TCase {
    const char* What;
    std::string Text;
    std::string Name;
    TRegistryValueKind Kind;
    std::string Data;
  };
  const std::string good = "[Software\\Orvel\\Tarvex]\nGood=sz:yes\n";
  // Stored form, as the cases show: a bracketed key path without its leading backslash, then
  // name=kind:data lines of kind sz, int or bin. A last line without a newline is dropped. A bad
  // escape, a malformed integer or odd-length hex loses only that value, and lines with no known
  // kind are plain strings taken as written.
  const TCase cases[] = {
      {"cut-off last line", good + "Last=sz:12", "Last", TRegistryValueKind::Missing, ""},
      {"cut-off last line keeps the rest", good + "Last=sz:12", "Good", TRegistryValueKind::String,
       "yes"},
      {"CR LF lines", "[Software\\Orvel\\Tarvex]\r\nGood=sz:yes\r\n", "Good",
       TRegistryValueKind::String, "yes"},
      {"bad escape", good + "Bad=sz:50%\n", "Bad", TRegistryValueKind::Missing, ""},
      {"bad escape at the end", good + "Bad=sz:5%4\n", "Bad", TRegistryValueKind::Missing, ""},
      {"integer that is no number", good + "Bad=int:12abc\n", "Bad", TRegistryValueKind::Missing,
       ""},
      {"integer too large", good + "Bad=int:99999999999999999999\n", "Bad",
       TRegistryValueKind::Missing, ""},
      {"odd hex", good + "Bad=bin:abc\n", "Bad", TRegistryValueKind::Missing, ""},
      // Values written by hand without a kind are strings, as written.
      {"no kind", good + "Hand=1\n", "Hand", TRegistryValueKind::String, "1"},
      {"a word that is no kind", good + "Hand=dword:1\n", "Hand", TRegistryValueKind::String,
       "dword:1"},
      {"an address", good + "Hand=http://proxy.example:3128/\n", "Hand", TRegistryValueKind::String,
       "http://proxy.example:3128/"},
      {"a percent sign", good + "Hand=50% 100%20\n", "Hand", TRegistryValueKind::String,
       "50% 100%20"},
      {"empty", good + "Hand=\n", "Hand", TRegistryValueKind::String, ""},
      {"value before any section", "Good=sz:no\n" + good, "Good", TRegistryValueKind::String,
       "yes"},
      {"unclosed section header drops its values", good + "[Software\\Orvel\\Tarvex\nLost=sz:x\n",
       "Lost", TRegistryValueKind::Missing, ""},
      {"binary junk around", std::string("\0\xff\x01junk\n", 8) + good + "\x80\x81\n", "Good",
       TRegistryValueKind::String, "yes"},
      {"section repeated", good + "[x]\n[software\\orvel\\tarvex]\nMore=int:3\n", "More",
       TRegistryValueKind::Integer, "3"},
  };
  for (const auto& c : cases) {
    TTempFolder folder;
    TIniRegistryStore store(folder.Path());
    // FileOf gives the INI path for a root, so the damaged text sits where the store reads.
    WriteFile(store.FileOf(kUser), c.Text);
    const TRegistryValue value = store.ReadValue(kUser, kKey, c.Name);
    EXPECT_EQ(value.Kind, c.Kind) << c.What;
    EXPECT_EQ(value.Data, c.Data) << c.What;

    // A write rewrites the file from what was readable, and that reads back the same.
    ASSERT_TRUE(store.WriteValue(kUser, kKey, "Written", String("new"))) << c.What;
    // Readable values survive the rewrite, and unreadable ones stay Missing with empty data.
    EXPECT_EQ(store.ReadValue(kUser, kKey, c.Name).Data, c.Data) << c.What;
    EXPECT_EQ(store.ReadValue(kUser, kKey, "Written").Data, "new") << c.What;
  }
}

TEST(IniRegistryStore, AFileThatCannotBeReadIsNeverOverwritten) {
  TTempFolder folder;
  TIniRegistryStore store(folder.Path());
  // A directory in the file's place opens but cannot be read, whatever the user's rights.
  fs::create_directory(store.FileOf(kUser));
  EXPECT_EQ(store.ReadValue(kUser, kKey, "A").Kind, TRegistryValueKind::Missing);
  // Writing a value and creating a key both fail, because the file could not be read first.
  EXPECT_FALSE(store.WriteValue(kUser, kKey, "A", String("1")));
  EXPECT_FALSE(store.CreateKey(kUser, kKey));
  EXPECT_TRUE(fs::is_directory(store.FileOf(kUser)));
}

// Two processes writing the same file at once: without the lock around read-modify-write,
// one of them rewrites the file from a copy that misses the other's latest values.
TEST(IniRegistryStore, TwoProcessesWritingAtOnceLoseNothing) {
  TTempFolder folder;
  constexpr int kWrites = 60;
  // The pipe holds the child until the parent's store exists, so both write loops start close
  // together.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Each process uses its own prefix, so the 120 names are distinct and a lost write shows up as a
  // missing name.
  const std::string prefix = child == 0 ? "Child" : "Parent";
  if (child == 0) {
    ::close(go[1]);
    char start = 0;
    const bool started = ::read(go[0], &start, 1) == 1;
    TIniRegistryStore store(folder.Path());
    bool ok = started;
    // The child stops at its first failed write and reports it through its exit status; _exit
    // leaves without running the forked copy's exit handlers.
    for (int i = 0; i < kWrites && ok; ++i) {
      ok = store.WriteValue(kUser, kKey, prefix + std::to_string(i), String(std::to_string(i)));
    }
    ::_exit(ok ? 0 : 1);
  }
  ::close(go[0]);
  TIniRegistryStore store(folder.Path());
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::close(go[1]);
  bool ok = true;
  for (int i = 0; i < kWrites; ++i) {
    // The parent keeps writing after a failure but remembers it, so every name is attempted.
    ok = store.WriteValue(kUser, kKey, prefix + std::to_string(i), String(std::to_string(i))) && ok;
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(ok);

  TIniRegistryStore reread(folder.Path());
  // A fresh store sees only what reached the file, and all 120 names from both processes must be
  // there.
  EXPECT_EQ(reread.ValueNames(kUser, kKey).size(), 2u * kWrites);
  for (const char* who : {"Child", "Parent"}) {
    for (int i = 0; i < kWrites; ++i) {
      EXPECT_EQ(reread.ReadValue(kUser, kKey, who + std::to_string(i)).Data, std::to_string(i));
    }
  }
}

// Sets an environment variable for one scope.
class TEnvironmentVariable {
 public:
  // Remembers whether the variable was set and its old value, so the destructor can restore or
  // unset it.
  TEnvironmentVariable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    ::setenv(name, value, 1);
  }
  ~TEnvironmentVariable() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Points at the caller's string, which must outlive this object; string literals do.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(IniRegistryStore, DefaultFolderFollowsTheConfigurationHome) {
  const TEnvironmentVariable home("HOME", "/home/u");
  {
    const TEnvironmentVariable config("XDG_CONFIG_HOME", "/srv/cfg");
    // An absolute XDG_CONFIG_HOME is used as the base, with the store's folder name added.
    EXPECT_EQ(TIniRegistryStore::DefaultFolder(), fs::path("/srv/cfg/Orvel"));
  }
  const TEnvironmentVariable relative("XDG_CONFIG_HOME", "cfg");  // not absolute: ignored
  // Without a usable XDG_CONFIG_HOME, the base is .config under HOME.
  EXPECT_EQ(TIniRegistryStore::DefaultFolder(), fs::path("/home/u/.config/Orvel"));
}

}  // namespace
