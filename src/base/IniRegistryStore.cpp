/*
 * Keeps registry keys and values in one text file per root: each file is parsed into an in-memory
 * list of sections, and changed files are written back whole. Every public method first normalizes
 * its key path, then goes through WithDocument, which reads under a shared lock, or
 * ChangeDocument, which reads, changes and atomically rewrites under an exclusive lock on a
 * separate ".lock" file. No state is kept between calls, so each call sees the file as it is now.
 * Key paths compare without regard to ASCII case, while value names compare exactly. Parse skips
 * lines it cannot read instead of failing, and Format writes them in the form Parse reads back.
 */
#include "base/IniRegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

#include "base/AtomicFile.h"
#include "base/Text.h"

namespace {

// ---------------------------------------------------------------------------------------
// The file's contents in memory.

struct TIniValue {
  std::string Name;
  TRegistryValue Value;
};

// Values keep the order in which they were first read or written. A name appears only once per
// key, because SetValue replaces an existing value instead of adding another.
struct TIniKey {
  std::string Path;  // components joined by "\", no leading or trailing "\"
  std::vector<TIniValue> Values;
};

using TIniDocument = std::vector<TIniKey>;

// Only A to Z are folded, so the bytes of UTF-8 sequences and of other scripts compare exactly.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// "\Software\\Orvel\" and "Software\Orvel" name the same key.
std::string NormalizeKey(std::string_view key) {
  // Empty components are dropped. For example, "\A\\B\" gives "A", then "B", and so becomes "A\B",
  // while "" or "\" gives "" (the root). The bound pos <= size, together with the min, lets the
  // last piece be handled when no backslash follows it.
  std::string result;
  std::size_t pos = 0;
  while (pos <= key.size()) {
    const std::size_t end = std::min(key.find('\\', pos), key.size());
    if (end > pos) {
      if (!result.empty()) result += '\\';
      result.append(key.substr(pos, end - pos));
    }
    pos = end + 1;
  }
  return result;
}

// True when `path` lies strictly below `key` ("" being the root).
bool IsBelow(std::string_view path, std::string_view key) {
  // Every non-empty path lies below the root.
  if (key.empty()) return !path.empty();
  // For example, "a\b\c" lies below "A\B" (the separator sits at index 3), but "a\bc" does not,
  // and neither does "a\b" itself.
  return path.size() > key.size() + 1 && path[key.size()] == '\\' &&
         SameKey(path.substr(0, key.size()), key);
}

// Returns the first section whose path matches without regard to case. AddKey never adds a second
// section for the same path, so at most one can match.
TIniKey* FindKey(TIniDocument& doc, std::string_view path) {
  for (auto& key : doc) {
    if (SameKey(key.Path, path)) return &key;
  }
  return nullptr;
}

// Unlike key paths, names compare with case, so "Size" and "size" are two different values.
TIniValue* FindValue(TIniKey& key, std::string_view name) {
  for (auto& value : key.Values) {
    if (value.Name == name) return &value;
  }
  return nullptr;
}

// A key exists when it has its own section or when any section lies below it, so creating "A\B\C"
// also makes "A" and "A\B" exist.
bool KeyExistsIn(const TIniDocument& doc, std::string_view path) {
  if (path.empty()) return true;
  for (const auto& key : doc) {
    if (SameKey(key.Path, path) || IsBelow(key.Path, path)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Text form. Sections are "[key path]", values "Name=kind:data" with kind "sz", "int" or
// "bin" (hex). Bytes that would break the line structure are written as %XX. A line
// "Name=value" written by hand reads as a string.

constexpr std::string_view kHeader =
    "; Tarvex settings store: written by the program, one value a line\n";
constexpr std::string_view kHexDigits = "0123456789abcdef";

// Each escaped byte becomes %XX in lowercase hex: "%" becomes "%25" and a line feed becomes "%0a".
// The caller picks the extra bytes to escape for each position: "]" in section paths, and "=", "["
// and ";" in names, since these would end the path or name early, or turn the line into a section
// or a comment.
void AppendEscaped(std::string& out, std::string_view text, std::string_view special) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '%' || special.find(c) != std::string_view::npos) {
      out += '%';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0f];
    } else {
      out += c;
    }
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A "%" needs two characters after it. A trailing "%" or "%4" makes the whole text unreadable,
    // and Parse then skips that line.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

bool IsDecimalInteger(std::string_view text) {
  return ParseInt64(text).has_value();
}

std::optional<std::string> DecodeHex(std::string_view text) {
  // The input must have an even length of hex digits. For example, "0aff" gives the bytes 0x0A and
  // 0xFF, while "0af" gives nothing.
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

// A value without one of our kinds in front was written by hand ("Name=value"): it is the
// string as written, unescaped, as a person writes it (also "C:/x" or "http://h/").
std::optional<TRegistryValue> ParseValueData(std::string_view text) {
  // The kind is whatever stands before the first colon. In "C:/x" the kind is "C", which is not
  // one of the three kinds, so the text is kept whole as a string.
  const std::size_t colon = text.find(':');
  const std::string_view kind =
      colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
  // A known kind whose data does not decode yields nothing, and Parse then drops the line instead
  // of guessing.
  if (kind != "sz" && kind != "int" && kind != "bin")
    return TRegistryValue{TRegistryValueKind::String, std::string(text)};
  const std::string_view data = text.substr(colon + 1);
  if (kind == "sz") {
    auto decoded = Unescape(data);
    if (!decoded) return std::nullopt;
    return TRegistryValue{TRegistryValueKind::String, std::move(*decoded)};
  }
  if (kind == "int") {
    if (!IsDecimalInteger(data)) return std::nullopt;
    return TRegistryValue{TRegistryValueKind::Integer, std::string(data)};
  }
  if (kind == "bin") {
    auto decoded = DecodeHex(data);
    if (!decoded) return std::nullopt;
    return TRegistryValue{TRegistryValueKind::Binary, std::move(*decoded)};
  }
  return std::nullopt;
}

void SetValue(TIniKey& key, std::string name, TRegistryValue value) {
  if (TIniValue* existing = FindValue(key, name)) {
    existing->Value = std::move(value);
  } else {
    key.Values.push_back({std::move(name), std::move(value)});
  }
}

TIniKey& AddKey(TIniDocument& doc, std::string path) {
  if (TIniKey* existing = FindKey(doc, path)) return *existing;
  // The push_back can move the whole vector, so a pointer that FindKey or AddKey returned earlier
  // is no longer valid after this call.
  doc.push_back({std::move(path), {}});
  return doc.back();
}

// Reads every line it can make sense of. Only lines ended by a line feed count: a last line
// without one is what a cut-off file leaves, and half a value is worse than none.
TIniDocument Parse(std::string_view text) {
  TIniDocument doc;
  TIniKey* current = nullptr;
  std::size_t pos = 0;
  while (true) {
    // The loop ends at the first missing line feed, which drops the text after the last line feed.
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) break;
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // The current section is cleared before the checks, so values under a malformed header are
      // dropped rather than joined to the section read before it.
      current = nullptr;
      if (line.back() != ']' || line.size() < 2) continue;
      auto path = Unescape(line.substr(1, line.size() - 2));
      if (!path) continue;
      // A section that repeats a path, ignoring case, merges into the first section with that
      // path. Later values with an equal name replace earlier ones through SetValue.
      current = &AddKey(doc, NormalizeKey(*path));
      continue;
    }
    const std::size_t equals = line.find('=');
    // Values before the first section, and lines without "=", are ignored.
    if (current == nullptr || equals == std::string_view::npos) continue;
    auto name = Unescape(line.substr(0, equals));
    auto value = ParseValueData(line.substr(equals + 1));
    if (!name || !value) continue;
    SetValue(*current, std::move(*name), std::move(*value));
  }
  return doc;
}

// Writes the header, then each section in order. For example, a key "A\B" with integer Size 42 and
// binary Data {0x0A} gives "[A\B]", "Size=int:42" and "Data=bin:0a" on their own lines.
std::string Format(const TIniDocument& doc) {
  std::string out(kHeader);
  for (const auto& key : doc) {
    out += '[';
    AppendEscaped(out, key.Path, "]");
    out += "]\n";
    for (const auto& [name, value] : key.Values) {
      AppendEscaped(out, name, "=[;");
      switch (value.Kind) {
        case TRegistryValueKind::String:
          out += "=sz:";
          AppendEscaped(out, value.Data, "");
          break;
        case TRegistryValueKind::Integer:
          // Integer data is written unescaped. This is enough because WriteValue and Parse only
          // accept decimal integers, which contain no line break or "%".
          out += "=int:" + value.Data;
          break;
        case TRegistryValueKind::Binary:
          out += "=bin:";
          for (const char c : value.Data) {
            const auto byte = static_cast<unsigned char>(c);
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0x0f];
          }
          break;
        case TRegistryValueKind::Missing:
          break;
      }
      out += '\n';
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Files.

class TFileDescriptor {
 public:
  // Owns one descriptor and closes it once, in the destructor. Copying is deleted so that no
  // second object can close the same descriptor again.
  explicit TFileDescriptor(int fd = -1) : fd_(fd) {}
  ~TFileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Holds flock on the root's lock file. The data file itself cannot carry the lock: it is
// replaced by a rename, and a lock on the old one would not exclude a writer of the new.
class TFileLock {
 public:
  TFileLock(const std::filesystem::path& lockFile, bool exclusive)
      : fd_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_.Get() < 0) return;
    int result;
    // A signal can interrupt a wait for the lock. The call is then retried, so that only a real
    // failure leaves the lock unheld.
    do {
      result = ::flock(fd_.Get(), exclusive ? LOCK_EX : LOCK_SH);
    } while (result != 0 && errno == EINTR);
    locked_ = result == 0;
  }
  bool Locked() const { return locked_; }

 private:
  TFileDescriptor fd_;  // closing it releases the lock
  bool locked_ = false;
};

// The file's text; "" when it does not exist; nothing when it exists but cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file) {
  TFileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    // A missing file reads as an empty text, so it parses to an empty document. Any other failure
    // to open yields nothing.
    if (errno == ENOENT) return std::string();
    return std::nullopt;
  }
  std::string text;
  char buffer[8192];
  while (true) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Creates the folder and missing parents, readable by the user only.
bool EnsureFolder(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  const auto parent = folder.parent_path();
  // Parents are created first through recursion. The test parent != folder stops at "/", whose
  // parent is itself.
  if (!parent.empty() && parent != folder && !EnsureFolder(parent)) return false;
  // EEXIST counts as success, because another process may have created the folder in the meantime.
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::filesystem::path LockFileOf(const std::filesystem::path& file) {
  return std::filesystem::path(file.string() + ".lock");
}

// Runs `read` on the file's contents under a shared lock.
template <typename TResult>
TResult WithDocument(const std::filesystem::path& file, TResult fallback,
                     const std::function<TResult(TIniDocument&)>& read) {
  std::error_code error;
  // When there is no file, the reader sees an empty document without taking a lock, so reading
  // never creates the folder or the lock file.
  if (!std::filesystem::exists(file, error)) {
    TIniDocument empty;
    return read(empty);
  }
  const TFileLock lock(LockFileOf(file), false);
  const auto text = ReadWholeFile(file);
  // When the file exists but cannot be read, the caller gets its fallback instead of an answer
  // from an empty document.
  if (!text) return fallback;
  TIniDocument doc = Parse(*text);
  return read(doc);
}

// Runs `change` on the file's contents under an exclusive lock and writes the result back
// when `change` reports a change. False when the change was refused or could not be stored.
bool ChangeDocument(const std::filesystem::path& file,
                    const std::function<bool(TIniDocument&, bool& changed)>& change) {
  // The folder must exist before the lock file and the temporary file can be created in it.
  if (!EnsureFolder(file.parent_path())) return false;
  const TFileLock lock(LockFileOf(file), true);
  // The read, the change and the write all happen under this one lock. Another writer's change
  // therefore lands either wholly before or wholly after this one and is not overwritten.
  if (!lock.Locked()) return false;
  const auto text = ReadWholeFile(file);
  // A file that exists but cannot be read must not be overwritten with less than it holds.
  if (!text) return false;
  TIniDocument doc = Parse(*text);
  bool changed = false;
  // When the change is refused, nothing is written and the call reports false.
  if (!change(doc, changed)) return false;
  // An unchanged document is not rewritten, and the call still reports success.
  return !changed || WriteFileAtomically(file, Format(doc), TFileMode::OwnerOnly);
}

}  // namespace

TIniRegistryStore::TIniRegistryStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path TIniRegistryStore::FileOf(TRegistryRoot root) const {
  switch (root) {
    case TRegistryRoot::LocalMachine:
      return folder_ / "HKLM.ini";
    case TRegistryRoot::ClassesRoot:
      return folder_ / "HKCR.ini";
    case TRegistryRoot::CurrentUser:
      break;
  }
  // CurrentUser, and any root value not named above, uses "HKCU.ini".
  return folder_ / "HKCU.ini";
}

std::filesystem::path TIniRegistryStore::DefaultFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored and the HOME-based folder is used instead.
  if (config != nullptr && config[0] == '/') return std::filesystem::path(config) / "Orvel";
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to "/tmp".
  const std::filesystem::path base = (home != nullptr && home[0] != '\0') ? home : "/tmp";
  return base / ".config" / "Orvel";
}

bool TIniRegistryStore::KeyExists(TRegistryRoot root, std::string_view key) {
  const std::string path = NormalizeKey(key);
  // When the file exists but cannot be read, the answer is false.
  return WithDocument<bool>(FileOf(root), false,
                            [&](TIniDocument& doc) { return KeyExistsIn(doc, path); });
}

bool TIniRegistryStore::CreateKey(TRegistryRoot root, std::string_view key) {
  std::string path = NormalizeKey(key);
  return ChangeDocument(FileOf(root), [&](TIniDocument& doc, bool& changed) {
    // Nothing is added when a section or any descendant already names the key, so calling this
    // again leaves the file untouched and returns true.
    if (!KeyExistsIn(doc, path)) {
      AddKey(doc, std::move(path));
      changed = true;
    }
    return true;
  });
}

bool TIniRegistryStore::DeleteKey(TRegistryRoot root, std::string_view key) {
  const std::string path = NormalizeKey(key);
  // The root cannot be deleted, so this check refuses "" and "\", which both normalize to "".
  if (path.empty()) return false;  // the root itself stays
  return ChangeDocument(FileOf(root), [&](TIniDocument& doc, bool& changed) {
    // Removes the key's own section together with every section below it, ignoring case. When
    // nothing matches, the call returns false and the file is not rewritten.
    const auto removed = std::erase_if(
        doc, [&](const TIniKey& k) { return SameKey(k.Path, path) || IsBelow(k.Path, path); });
    changed = removed > 0;
    return changed;
  });
}

std::vector<std::string> TIniRegistryStore::SubKeys(TRegistryRoot root, std::string_view key) {
  const std::string path = NormalizeKey(key);
  return WithDocument<std::vector<std::string>>(FileOf(root), {}, [&](TIniDocument& doc) {
    std::vector<std::string> names;
    for (const auto& k : doc) {
      // Each section below the key contributes the first component after the key's path. For
      // example, with key "A", the sections "A\B\C" and "a\b" both yield "B".
      if (!IsBelow(k.Path, path)) continue;
      const std::string_view rest =
          std::string_view(k.Path).substr(path.empty() ? 0 : path.size() + 1);
      const std::string_view child = rest.substr(0, rest.find('\\'));
      // Child names are kept without duplicates, ignoring case. The first spelling met in file
      // order is the one kept.
      const bool known = std::any_of(names.begin(), names.end(),
                                     [&](const std::string& n) { return SameKey(n, child); });
      if (!known) names.emplace_back(child);
    }
    return names;
  });
}

std::vector<std::string> TIniRegistryStore::ValueNames(TRegistryRoot root, std::string_view key) {
  const std::string path = NormalizeKey(key);
  return WithDocument<std::vector<std::string>>(FileOf(root), {}, [&](TIniDocument& doc) {
    std::vector<std::string> names;
    // Only the key's own section is searched. A key that exists only through its descendants has
    // no values.
    if (const TIniKey* k = FindKey(doc, path)) {
      for (const auto& value : k->Values)
        names.push_back(value.Name);
    }
    return names;
  });
}

TRegistryValue TIniRegistryStore::ReadValue(TRegistryRoot root, std::string_view key,
                                            std::string_view name) {
  const std::string path = NormalizeKey(key);
  return WithDocument<TRegistryValue>(FileOf(root), {}, [&](TIniDocument& doc) {
    TIniKey* k = FindKey(doc, path);
    // A missing key or value, like an unreadable file, yields a default TRegistryValue.
    TIniValue* value = k != nullptr ? FindValue(*k, name) : nullptr;
    return value != nullptr ? value->Value : TRegistryValue{};
  });
}

bool TIniRegistryStore::WriteValue(TRegistryRoot root, std::string_view key, std::string_view name,
                                   const TRegistryValue& value) {
  if (value.Kind == TRegistryValueKind::Missing) return false;
  // Integer data must be decimal before anything is locked. Format writes it raw, so any other
  // text could break the file's lines.
  if (value.Kind == TRegistryValueKind::Integer && !IsDecimalInteger(value.Data)) return false;
  std::string path = NormalizeKey(key);
  return ChangeDocument(FileOf(root), [&](TIniDocument& doc, bool& changed) {
    // The key's section is created when it is missing.
    TIniKey& k = AddKey(doc, std::move(path));
    const TIniValue* existing = FindValue(k, name);
    // An identical value leaves changed false, so storing the same value again does not rewrite
    // the file.
    changed = existing == nullptr || existing->Value.Kind != value.Kind ||
              existing->Value.Data != value.Data;
    if (changed) SetValue(k, std::string(name), value);
    return true;
  });
}

bool TIniRegistryStore::DeleteValue(TRegistryRoot root, std::string_view key,
                                    std::string_view name) {
  const std::string path = NormalizeKey(key);
  return ChangeDocument(FileOf(root), [&](TIniDocument& doc, bool& changed) {
    TIniKey* k = FindKey(doc, path);
    // A missing section makes the call report false and leaves the file as it was. So does a
    // missing value, through changed.
    if (k == nullptr) return false;
    changed = std::erase_if(k->Values, [&](const TIniValue& v) { return v.Name == name; }) > 0;
    return changed;
  });
}
