/*
 * Parses access-log text line by line into (status, body bytes) pairs, in file order.
 */
#include "fakes/AccessLog.h"

#include <sstream>

std::vector<std::pair<int, long>> AccessLogRequests(const std::string& accessLog) {
  std::vector<std::pair<int, long>> requests;
  std::istringstream lines(accessLog);
  for (std::string line; std::getline(lines, line);) {
    // ... "GET /x HTTP/1.0" 206 12345 "-" "agent"
    const std::size_t request = line.find("\" ");
    // Lines without a quote followed by a space are skipped; a line whose numbers fail to parse
    // still adds an entry, with 0 for each value not read.
    if (request == std::string::npos) continue;
    std::istringstream rest(line.substr(request + 2));
    int status = 0;
    long bytes = 0;
    rest >> status >> bytes;
    requests.emplace_back(status, bytes);
  }
  return requests;
}
