#pragma once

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
  std::vector<std::string> URLs;
};

// The arguments after the program name; on a mistake, nothing and `error` says what is wrong.
std::optional<TGetArguments> ParseGetArguments(const std::vector<std::string>& arguments,
                                               std::string& error);

std::string GetUsage();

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
