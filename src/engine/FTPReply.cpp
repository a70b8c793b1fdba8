/*
 * Reads FTP reply text and builds the arguments of PORT and EPRT, working on strings only. IsReply
 * finds a reply's final line, and AwaitsFinalLine builds on it to spot a multi-line reply that is
 * still open. Both passive parsers take the text between the first "(" and the ")" after it. Every
 * number goes through SmallNumber, which checks it against a limit. The argument builders return
 * "" for any address or port they refuse, so callers test for an empty string.
 */
#include "engine/FTPReply.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/Text.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Decimal digits only, at most `limit`; anything else is no number.
std::optional<int> SmallNumber(std::string_view text, int limit) {
  text = TrimBlanks(text);
  // Five characters cover 65535, the largest limit used here. Longer text, even "000001", is
  // refused before it is parsed.
  if (text.size() > 5) return std::nullopt;
  const std::optional<std::int32_t> value = ParseInt32(text, {.Minus = false});
  if (!value || *value > limit) return std::nullopt;
  return *value;
}

}  // namespace

bool ReplyContains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool AwaitsFinalLine(std::string_view text) {
  // "230-Hi\r\n" is still waiting; "230-Hi\r\n230 OK" is not, because IsReply finds "\r\n230 ".
  if (text.size() < 4 || text[3] != '-') return false;
  return !IsReply(text, text.substr(0, 3));
}

bool EndsWithLineEnd(std::string_view text) {
  return !text.empty() && text.back() == '\n';
}

std::string WithoutLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  return std::string(text);
}

bool IsReply(std::string_view text, std::string_view code) {
  const std::string final = std::string(code) + " ";
  // The code "227" matches "227 " at the start of the text or "\r\n227 " on any later line. "227-"
  // lines do not match.
  return text.starts_with(final) || ReplyContains(text, std::string(kCrLf) + final);
}

std::optional<TPassiveAddress> ParsePassiveReply(std::string_view text) {
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = text.find(')', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inside = TrimBlanks(text.substr(open + 1, close - open - 1));

  std::array<int, 6> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::size_t comma = inside.find(',');
    const bool last = i + 1 == numbers.size();
    // Each of the first five numbers must end at a comma and the sixth must not. A count of commas
    // other than five is refused.
    if (last != (comma == std::string_view::npos)) return std::nullopt;
    const auto number = SmallNumber(inside.substr(0, comma), 255);
    if (!number) return std::nullopt;
    numbers[i] = *number;
    if (!last) inside.remove_prefix(comma + 1);
  }
  TPassiveAddress address;
  address.Host = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
                 std::to_string(numbers[2]) + "." + std::to_string(numbers[3]);
  address.Port = numbers[4] * 256 + numbers[5];
  if (address.Port == 0) return std::nullopt;
  return address;
}

std::string PortArgument(std::string_view localAddress, int port) {
  if (port <= 0 || port > 65535) return {};
  std::string argument;
  std::string_view rest = localAddress;
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = rest.find('.');
    // Exactly three dots are required. A fourth dot leaves a dot inside the last part, and
    // SmallNumber refuses it.
    if ((part == 3) != (dot == std::string_view::npos)) return {};
    const std::string_view digits = rest.substr(0, dot);
    // Blanks are refused here because SmallNumber would trim them and accept the part.
    if (TrimBlanks(digits) != digits) return {};
    const auto number = SmallNumber(digits, 255);
    if (!number) return {};
    argument += std::to_string(*number) + ",";
    if (part < 3) rest.remove_prefix(dot + 1);
  }
  // A port of 5000 is written as "19,136".
  return argument + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

std::optional<int> ParseExtendedPassiveReply(std::string_view text) {
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = text.find(')', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view inside = text.substr(open + 1, close - open - 1);
  // "<d><d><d>port<d>", one delimiter character throughout; no address: the data connection
  // goes to the control connection's peer.
  if (inside.size() < 5) return std::nullopt;
  const char d = inside[0];
  const auto c = static_cast<unsigned char>(d);
  // The delimiter must be printable, not a space and not a digit, so it cannot merge with the
  // port's digits.
  if (c < 33 || c > 126 || (d >= '0' && d <= '9')) return std::nullopt;
  if (inside[1] != d || inside[2] != d || inside.back() != d) return std::nullopt;
  // For "(|||5000|)" this reads "5000". Text with an address between the delimiters is no number,
  // so nothing comes back.
  const auto port = SmallNumber(inside.substr(3, inside.size() - 4), 65535);
  if (!port || *port == 0) return std::nullopt;
  return *port;
}

std::string ExtendedPortArgument(std::string_view localAddress, int port) {
  if (port <= 0 || port > 65535) return {};
  if (localAddress.empty() || localAddress.find(':') == std::string_view::npos) return {};
  // Only hex digits, colons and dots are allowed, so a scoped address with "%" gives "".
  const bool plain = std::all_of(localAddress.begin(), localAddress.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
  });
  if (!plain) return {};
  return "|2|" + std::string(localAddress) + "|" + std::to_string(port) + "|";
}

bool IsIPv6Address(std::string_view numericAddress) {
  // Only the colon is checked, which is enough for numeric forms.
  return numericAddress.find(':') != std::string_view::npos;
}
