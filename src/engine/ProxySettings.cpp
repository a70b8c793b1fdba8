/*
 * Init sets all five fields of a proxy record, and Assign copies another record through Init,
 * JobOwned flag included.
 */
#include "engine/ProxySettings.h"

void TProxySettings::Init(const std::string& server, std::uint32_t port, const std::string& user,
                          const std::string& password, bool jobOwned) {
  Server = server;
  Port = port;
  User = user;
  Password = password;
  JobOwned = jobOwned;
}

void TProxySettings::Assign(const TProxySettings& other) {
  Init(other.Server, other.Port, other.User, other.Password, other.JobOwned);
}
