#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What tvxget was asked to do.
struct TGetArguments {
  std::string SaveFolder;  // -d; "" = the default save folder, else the current folder
  int Sections = 0;        // -s; 0 = the setting
  std::string ListFile;    // -l; "" = the program's list
  std::string SaveAs;      // -o; "" = the name the server gives (one URL only)
  bool Quiet = false;      // -q
  bool Help = false;       // -h, --help
  std::string Checksum;    // --checksum, as TChecksum::Stored writes it; "" = none
  // --limit-rate: bytes per second for all downloads of the run together; 0 = none, nothing
  // = the setting.
  std::optional<std::int32_t> RateLimit;
  std::vector<std::string> URLs;
};

// The arguments after the program name; on a mistake, nothing and `error` says what is wrong.
std::optional<TGetArguments> ParseGetArguments(const std::vector<std::string>& arguments,
                                               std::string& error);

std::string GetUsage();

// A rate as the command line gives it: bytes per second, or with K (1024) or M (1024 * 1024)
// after the number; nothing when it is no such rate or above 2 GiB per second.
std::optional<std::int32_t> ParseRate(const std::string& text);

// An address with the login taken out of it, so that the login is stored scrambled with the
// entry and not in the clear as part of its address.
struct TAddressLogin {
  std::string URL;  // the address without "user:password@"
  bool UseLogin = false;
  std::string User;
  std::string Password;
};
// Nothing when the text is no valid download address.
std::optional<TAddressLogin> SplitAddressLogin(const std::string& text);
