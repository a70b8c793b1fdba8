#pragma once

#include <cstdint>
#include <string>

// The proxy data a download job receives.
class TProxySettings {
 public:
  void Init(const std::string& server, std::uint32_t port, const std::string& user,
            const std::string& password, bool jobOwned);
  void Assign(const TProxySettings& other);

  std::string Server;
  std::uint32_t Port = 0;
  std::string User;
  std::string Password;
  // Set when a job made the record itself; the job then owns it.
  bool JobOwned = false;
};
