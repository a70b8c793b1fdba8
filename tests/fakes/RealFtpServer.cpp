#include "fakes/RealFtpServer.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// SHA-512 crypt of kLocalPassword with the salt "tarvexftp", for the password file.
constexpr const char* kLocalPasswordHash =
    "$6$tarvexftp$bk9zOWX3CyPuMpZUvKuunnFcD/OGM8i3SvqXBM/KTB5mQ4oHyY21miqyPvXkN9bG0TEoBhJVql/"
    "Cg8SfOBN5K0";
// A user id nobody on the machine has; the user exists only inside the server's namespace.
constexpr int kLocalUserId = 23456;
constexpr int kPassivePorts = 200;

}  // namespace

TVsftpdServer::TVsftpdServer(fs::path folder, fs::path root, TVsftpdOptions options)
    : TServerProcess("vsftpd", std::move(folder)), root_(std::move(root)), options_(options) {
  SetIPv6(options_.IPv6);
  std::error_code ignored;
  fs::create_directories(root_, ignored);
  // The server reads as the unprivileged ftp user inside root.
  ::chmod(root_.c_str(), 0755);
  Launch();
}

TVsftpdServer::~TVsftpdServer() {
  Stop();
}

std::string TVsftpdServer::FtpUrl(const std::string& path, const std::string& login) const {
  return "ftp://" + (login.empty() ? "" : login + "@") + (IPv6() ? "[::1]:" : "127.0.0.1:") +
         std::to_string(Port()) + path;
}

void TVsftpdServer::WriteLocalUser() const {
  const fs::path f = Folder();
  fs::create_directories(f / "pam.d");
  std::ofstream(f / "pam.d" / "tarvextest") << "auth required pam_unix.so\n"
                                            << "account required pam_unix.so\n"
                                            << "session required pam_permit.so\n";
  // The machine's users (the ftp and nobody users vsftpd needs) and the test user.
  std::ifstream systemUsers("/etc/passwd");
  std::ostringstream users;
  users << systemUsers.rdbuf();
  users << kLocalUser << ":x:" << kLocalUserId << ":" << kLocalUserId
        << ":Tarvex test:" << root_.string() << ":/bin/sh\n";
  std::ofstream(f / "passwd") << users.str();
  // Only the test user's password; the machine's are not copied anywhere.
  std::ofstream(f / "shadow") << kLocalUser << ":" << kLocalPasswordHash << ":19000:0:99999:7:::\n";
  ::chmod((f / "shadow").c_str(), 0600);
}

std::vector<std::string> TVsftpdServer::Prepare(int port) {
  const std::string f = Folder().string();
  std::error_code ignored;
  fs::create_directories(Folder() / "empty", ignored);
  const int passiveFrom = port + 1 + kPassivePorts <= 65535 ? port + 1 : 1024;
  std::ostringstream config;
  if (IPv6())
    config << "listen=NO\nlisten_ipv6=YES\nlisten_address6=::1\n";
  else
    config << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n";
  config << "listen_port=" << port << "\n"
         << "background=NO\n"
         << "anonymous_enable=YES\nno_anon_password=NO\n"
         << "anon_root=" << root_.string() << "\n"
         << "write_enable=NO\n"
         << "pasv_enable=YES\n"
         << "pasv_min_port=" << passiveFrom << "\n"
         << "pasv_max_port=" << passiveFrom + kPassivePorts << "\n"
         << "port_enable=YES\nconnect_from_port_20=NO\n"
         << "seccomp_sandbox=NO\n"
         << "secure_chroot_dir=" << f << "/empty\n"
         << "xferlog_enable=YES\nxferlog_file=" << f << "/xferlog\n"
         << "vsftpd_log_file=" << f << "/vsftpd.log\n"
         << "dual_log_enable=YES\nlog_ftp_protocol=YES\n"
         << "idle_session_timeout=120\ndata_connection_timeout=120\n";
  if (options_.MaxRate > 0)
    config << "anon_max_rate=" << options_.MaxRate << "\nlocal_max_rate=" << options_.MaxRate
           << "\n";
  if (options_.LocalUser) {
    config << "local_enable=YES\n"
           << "pam_service_name=tarvextest\n"
           << "local_root=" << root_.string() << "\n"
           << "chroot_local_user=YES\nallow_writeable_chroot=YES\n";
  } else {
    config << "local_enable=NO\n";
  }
  std::ofstream(Folder() / "vsftpd.conf") << config.str();

  const std::string vsftpd = "PATH=\"$PATH:/usr/sbin:/sbin\" exec vsftpd " + f + "/vsftpd.conf";
  if (!options_.LocalUser) return {"sh", "-c", vsftpd};
  WriteLocalUser();
  // The user list, password file and login configuration replace the machine's only inside
  // the server's own mount namespace.
  return {"unshare", "-m", "sh", "-c",
          "mount --bind " + f + "/pam.d /etc/pam.d && mount --bind " + f +
              "/passwd /etc/passwd && mount --bind " + f + "/shadow /etc/shadow && " + vsftpd};
}

// --- pyftpdlib -----------------------------------------------------------------------------

namespace {

// The system's interpreter: the one the Debian package installs the module for, whatever
// another python3 in PATH is.
constexpr const char* kSystemPython = "/usr/bin/python3";

}  // namespace

TPyftpdlibServer::TPyftpdlibServer(fs::path folder, fs::path root)
    : TServerProcess("pyftpdlib", std::move(folder)), root_(std::move(root)) {
  std::error_code ignored;
  fs::create_directories(root_, ignored);
  Launch();
}

TPyftpdlibServer::~TPyftpdlibServer() {
  Stop();
}

bool TPyftpdlibServer::Installed() {
  const std::string probe = std::string(kSystemPython) + " -c 'import pyftpdlib' 2>/dev/null";
  return std::system(probe.c_str()) == 0;
}

std::string TPyftpdlibServer::FtpUrl(const std::string& path) const {
  return "ftp://127.0.0.1:" + std::to_string(Port()) + path;
}

std::vector<std::string> TPyftpdlibServer::Prepare(int port) {
  const int passiveFrom = port + 1 + kPassivePorts <= 65535 ? port + 1 : 1024;
  // Without -w the anonymous user may only read.
  return {kSystemPython,
          "-m",
          "pyftpdlib",
          "-i",
          "127.0.0.1",
          "-p",
          std::to_string(port),
          "-d",
          root_.string(),
          "-r",
          std::to_string(passiveFrom) + "-" + std::to_string(passiveFrom + kPassivePorts)};
}
