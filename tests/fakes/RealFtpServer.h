#pragma once

// vsftpd from the system's packages, started by a test on 127.0.0.1 with a configuration of
// its own (see fakes/RealServers.h for the common rules): anonymous logins see `root`,
// passive and active data connections are allowed, and the server's log stays in `folder`.
//
//   TVsftpdServer ftp(folder / "vsftpd", folder / "pub");
//   ASSERT_TRUE(ftp.Started()) << ftp.Error();
//   job.SetParams(TURL(ftp.FtpUrl("/file.bin")), ...);
//
// With a local user the server also lets kLocalUser in with kLocalPassword. That user exists
// only for the server: it runs in a mount namespace of its own, in which a user list, a
// password file and a login configuration written into `folder` stand in for the system's
// (nothing of the machine's configuration is changed). That needs the right to create a
// mount namespace (root in a container that allows unshare).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes/RealServers.h"

struct TVsftpdOptions {
  bool LocalUser = false;
  // Bytes per second per connection, 0 for no limit; lets several sections overlap.
  std::int64_t MaxRate = 0;
  // Listens on ::1 instead of 127.0.0.1.
  bool IPv6 = false;
};

class TVsftpdServer : public TServerProcess {
 public:
  static constexpr const char* kLocalUser = "tarvexuser";
  static constexpr const char* kLocalPassword = "Fj7-secret";

  TVsftpdServer(std::filesystem::path folder, std::filesystem::path root,
                TVsftpdOptions options = {});
  ~TVsftpdServer() override;

  // "ftp://127.0.0.1:<port>" + path ("[::1]" on IPv6); with login,
  // "ftp://user:password@127.0.0.1:<port>".
  std::string FtpUrl(const std::string& path, const std::string& login = "") const;
  // The server's log of every command and reply.
  std::string Log() const { return ReadFile("vsftpd.log"); }

 protected:
  std::vector<std::string> Prepare(int port) override;

 private:
  void WriteLocalUser() const;

  std::filesystem::path root_;
  TVsftpdOptions options_;
};

// pyftpdlib (Debian's python3-pyftpdlib), a second FTP server stack beside vsftpd, started on
// 127.0.0.1: anonymous and read-only in `root`, passive and active data connections.
//
//   if (!TPyftpdlibServer::Installed()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
//   TPyftpdlibServer ftp(folder / "pyftpdlib", folder / "pub");
class TPyftpdlibServer : public TServerProcess {
 public:
  TPyftpdlibServer(std::filesystem::path folder, std::filesystem::path root);
  ~TPyftpdlibServer() override;

  // The system's Python finds the module.
  static bool Installed();
  std::string FtpUrl(const std::string& path) const;

 protected:
  std::vector<std::string> Prepare(int port) override;

 private:
  std::filesystem::path root_;
};
