/*
 * Turns the tvxget command-line words into a TGetArguments value and checks them, using helpers
 * for the -s count, the --limit-rate value and the --checksum refusal text. ParseGetArguments
 * walks the words once, sends each option value through its helper and stops at the first mistake
 * with an English message in `error`; checks that span several options run after the walk.
 * SplitAddressLogin parses an address with TURL and cuts a "user:password@" part out only when the
 * shortened address parses to the same server and file.
 */
#include "programs/tvxget/CommandLine.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "base/Checksum.h"
#include "engine/URL.h"

namespace {

// Upper bound for -s; the usage text and the -s error message both say 1 to 10.
constexpr int kMaxSectionsOption = 10;

// Only a whole decimal number filling the text, from 1 to kMaxSectionsOption, passes: "4" gives 4,
// while "0", "11", "4x" and " 4" give nothing.
std::optional<int> SectionCount(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  if (value < 1 || value > kMaxSectionsOption) return {};
  return value;
}

}  // namespace

// A trailing K or M in either case sets the unit and is cut off, and the rest must be a whole
// decimal number. The bound is checked before multiplying, so the product fits in int32: "4K"
// gives 4096, "2047M" passes, and "2048M" fails because 2147483647 / 1048576 is 2047. A lone "K"
// leaves no digits and fails.
std::optional<std::int32_t> ParseRate(const std::string& text) {
  std::int64_t unit = 1;
  std::string_view digits = text;
  if (!digits.empty() && (digits.back() == 'K' || digits.back() == 'k')) unit = 1024;
  if (!digits.empty() && (digits.back() == 'M' || digits.back() == 'm')) unit = 1024 * 1024;
  if (unit != 1) digits.remove_suffix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return {};
  // from_chars accepts a leading minus, so negative numbers are refused here; 0 passes and means
  // no limit.
  if (value < 0 || value > std::numeric_limits<std::int32_t>::max() / unit) return {};
  return static_cast<std::int32_t>(value * unit);
}

std::string GetUsage() {
  return "usage: tvxget [-d DIR] [-o NAME] [-s N] [-l FILE] [--limit-rate RATE] [-q]\n"
         "              [--checksum ALGO:HEX] URL...\n"
         "  -d DIR   save the files in DIR (default: the default save folder of the settings,\n"
         "           else the current folder); DIR is created when missing\n"
         "  -o NAME  save the file as NAME (one URL only); else the server's name is used\n"
         "  -s N     use N sections (1 to 10) per download for this run\n"
         "  -l FILE  use the download list FILE instead of the program's list\n"
         "  -q       no progress display\n"
         "  --checksum ALGO:HEX\n"
         "           the expected checksum of the one URL (sha256, sha512, sha1 or md5); a\n"
         "           download that does not match it fails and is kept under its partial name\n"
         "  --limit-rate RATE\n"
         "           receive at most RATE bytes per second, all downloads together, for this\n"
         "           run (K and M after the number: 1024 and 1024 * 1024; 0 = no limit)\n";
}

namespace {

// The command line is read before any language file: its messages are English.
std::string ChecksumRefusal(TChecksumError error, const std::string& value) {
  // Called only after a failed parse; None gives an empty text.
  switch (error) {
    case TChecksumError::Empty:
      return "the checksum is empty";
    case TChecksumError::UnknownAlgorithm:
      return "\"" + value +
             "\" names no known algorithm; give sha256:HEX, sha512:HEX, sha1:HEX or md5:HEX";
    case TChecksumError::NotHex:
      return "\"" + value + "\" holds a character that is not a hexadecimal digit";
    case TChecksumError::WrongLength:
      return "\"" + value +
             "\" has the wrong number of digits for its algorithm (MD5 32, SHA-1 40, SHA-256 64, "
             "SHA-512 128)";
    case TChecksumError::None:
      break;
  }
  return {};
}

}  // namespace

// Options that take a value consume the next word whatever it looks like, so "-o -x" saves as
// "-x", and a repeated option keeps its last value. An empty word, a lone "-" and every word after
// "--" count as URLs. With -h and no URL the result is still returned, so help needs no address.
std::optional<TGetArguments> ParseGetArguments(const std::vector<std::string>& arguments,
                                               std::string& error) {
  TGetArguments result;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      result.URLs.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-q") {
      result.Quiet = true;
    } else if (argument == "-h" || argument == "--help") {
      result.Help = true;
    } else if (argument == "--checksum") {
      if (i + 1 >= arguments.size()) {
        error = "option --checksum needs a value";
        return {};
      }
      const std::string& value = arguments[++i];
      const TChecksumParse checksum = ParseChecksum(value);
      if (!checksum.Value) {
        error = "--checksum: " + ChecksumRefusal(checksum.Error, value);
        return {};
      }
      // Kept in the text form that TChecksum::Stored writes, which the session later copies onto
      // the entry.
      result.Checksum = checksum.Value->Stored();
    } else if (argument == "-d" || argument == "-s" || argument == "-l" || argument == "-o" ||
               argument == "--limit-rate") {
      if (i + 1 >= arguments.size()) {
        error = "option " + argument + " needs a value";
        return {};
      }
      const std::string& value = arguments[++i];
      if (argument == "-d") {
        if (value.empty()) {
          error = "-d needs a folder";
          return {};
        }
        result.SaveFolder = value;
      } else if (argument == "-l") {
        if (value.empty()) {
          error = "-l needs a file";
          return {};
        }
        result.ListFile = value;
      } else if (argument == "-o") {
        // A name the user typed is taken as typed; only what no file name can hold is not.
        if (value.empty() || value.find('/') != std::string::npos ||
            value.find('\0') != std::string::npos) {
          error = "-o needs a file name without \"/\"";
          return {};
        }
        result.SaveAs = value;
      } else if (argument == "--limit-rate") {
        result.RateLimit = ParseRate(value);
        if (!result.RateLimit) {
          error =
              "--limit-rate needs bytes per second (with K or M after it), not \"" + value + "\"";
          return {};
        }
      } else {
        const std::optional<int> sections = SectionCount(value);
        if (!sections) {
          error = "-s needs a number of sections from 1 to 10, not \"" + value + "\"";
          return {};
        }
        result.Sections = *sections;
      }
    } else {
      error = "unknown option " + argument;
      return {};
    }
  }
  // These checks run after the walk, so the order of -o, --checksum and the URLs does not matter:
  // "-o a URL1 URL2" fails here.
  if (result.URLs.empty() && !result.Help) {
    error = "no URL given";
    return {};
  }
  if (!result.SaveAs.empty() && result.URLs.size() > 1) {
    error = "-o names one file: give one URL with it";
    return {};
  }
  if (!result.Checksum.empty() && result.URLs.size() > 1) {
    error = "--checksum goes with one URL, not " + std::to_string(result.URLs.size());
    return {};
  }
  return result;
}

// The login stays in the address unless the cut is proven. With no login, no "@" in the host
// field, or a shortened address that parses to another host, port or path, the full address comes
// back with UseLogin false. User and Password come from the first parse, not from the cut text.
std::optional<TAddressLogin> SplitAddressLogin(const std::string& text) {
  const TURL parsed(text);
  if (!parsed.Valid) return {};
  TAddressLogin result;
  result.URL = parsed.FullURL;
  if (!parsed.UseLogin) return result;

  // The login is the part of the host field before its last "@".
  const std::size_t hostStart = result.URL.find("://") + 3;
  const std::size_t hostEnd = result.URL.find('/', hostStart);
  const std::size_t at =
      result.URL.rfind('@', hostEnd == std::string::npos ? hostEnd : hostEnd - 1);
  if (at == std::string::npos || at < hostStart) return result;
  const std::string bare = result.URL.substr(0, hostStart) + result.URL.substr(at + 1);
  const TURL check(bare);
  // Only a cut that leaves the same server and file is taken.
  if (!check.Valid || check.UseLogin || check.Host != parsed.Host || check.Port != parsed.Port ||
      check.Path != parsed.Path)
    return result;
  result.URL = bare;
  result.UseLogin = true;
  result.User = parsed.User;
  result.Password = parsed.Password;
  return result;
}
