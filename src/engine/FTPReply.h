#pragma once

#include <optional>
#include <string>
#include <string_view>

// Reading an FTP server's replies and writing the numbers of its commands: text in, text
// out, no connection.

// True when `text` holds the final line of a reply with this code: it begins with the code
// and a blank, or a later line does (CR LF + code + blank).
bool IsReply(std::string_view text, std::string_view code);

// The data address a "227" reply names: six numbers between its first "(" and the ")" after
// it. Nothing when they are not six decimal numbers from 0 to 255, or the port is 0.
struct TPassiveAddress {
  std::string Host;  // dotted
  int Port = 0;
};
std::optional<TPassiveAddress> ParsePassiveReply(std::string_view text);

// The argument of "PORT" for a dotted IPv4 address and a port ("10,0,0,5,19,136"); "" when
// the address is no dotted IPv4 address or the port is out of range.
std::string PortArgument(std::string_view localAddress, int port);

// The port a "229" reply to "EPSV" names: "(|||port|)" with any one delimiter character
// from "!" to "~" that is no digit. Nothing when the form differs, an address is given, or
// the port is 0 or above 65535.
std::optional<int> ParseExtendedPassiveReply(std::string_view text);

// The argument of "EPRT" for a numeric IPv6 address and a port ("|2|::1|5000|"); "" when
// the address is no IPv6 address or the port is out of range.
std::string ExtendedPortArgument(std::string_view localAddress, int port);

// A numeric address in the IPv6 form (as sockets report them: IPv4 is dotted).
bool IsIPv6Address(std::string_view numericAddress);

// `text` holds `part` anywhere: a code on a later line of a reply, a word in it.
bool ReplyContains(std::string_view text, std::string_view part);

// A multi-line reply whose final line has not arrived yet: its first line is "ddd-".
bool AwaitsFinalLine(std::string_view text);

// The reply text ends with a line end: a line split by the network is read once whole.
bool EndsWithLineEnd(std::string_view text);

// The text without the CRs and LFs that end it.
std::string WithoutLineEnd(std::string_view text);
