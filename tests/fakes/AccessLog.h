#pragma once

#include <string>
#include <utility>
#include <vector>

// Status and body bytes of every request in nginx's access log, in order.
std::vector<std::pair<int, long>> AccessLogRequests(const std::string& accessLog);
