#pragma once

// Server programs from the system's packages, started by a test on 127.0.0.1 with a
// configuration of their own in a folder of their own, on a port nobody else uses, and
// stopped when the object goes (or when the test process dies). A server that cannot start
// says why in Error(), with the tail of its output, so that the test fails with that text:
//
//   TNginxServer web(folder / "nginx", folder / "www");
//   ASSERT_TRUE(web.Started()) << web.Error();
//
// Another kind of server derives from TServerProcess: it writes its configuration for the
// port it is given and names its command line (see TNginxServer::Prepare).

#include <sys/types.h>
#include <filesystem>
#include <string>
#include <vector>

class TServerProcess {
 public:
  virtual ~TServerProcess();
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // Why the server did not start; "" when it runs.
  const std::string& Error() const { return error_; }
  int Port() const { return port_; }
  const std::filesystem::path& Folder() const { return folder_; }
  // "http://127.0.0.1:<port>" + path ("[::1]" for a server on IPv6).
  std::string Url(const std::string& path) const;
  // The same with another scheme.
  std::string UrlWith(const std::string& scheme, const std::string& path) const;
  bool IPv6() const { return ipv6_; }
  // The text of a file in the server's folder ("" when it cannot be read).
  std::string ReadFile(const std::string& name) const;

  // Ends the server and waits for it; nothing happens when it is not running.
  void Stop();

 protected:
  // `folder` is made when missing; the server's files go there.
  TServerProcess(std::string name, std::filesystem::path folder);

  // Writes the configuration for `port` and returns the command line (program first, as a
  // name looked up in PATH and the system's sbin folders, or as a path).
  virtual std::vector<std::string> Prepare(int port) = 0;
  // The server listens on ::1 instead of 127.0.0.1; set before Launch.
  void SetIPv6(bool ipv6) { ipv6_ = ipv6; }
  // Starts the server on a free port and waits until it accepts connections; a few ports
  // are tried when one is taken by somebody else meanwhile. Call it from the derived class's
  // constructor.
  void Launch();

 private:
  bool LaunchOnce(int port);
  std::string OutputTail() const;

  std::string name_;
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
  bool ipv6_ = false;
};

// How a TNginxServer listens: TLS with a certificate and key (PEM files) when they are
// given, on ::1 instead of 127.0.0.1 with IPv6.
struct TNginxOptions {
  std::string ServerConfig;
  std::string HttpConfig;  // added to the http block (zones and the like)
  std::filesystem::path Certificate;
  std::filesystem::path Key;
  bool IPv6 = false;
};

// Plain HTTP on 127.0.0.1 with extra server configuration.
TNginxOptions PlainNginx(std::string serverConfig = "");

// nginx serving the files of `root`; `serverConfig` is added inside the server block (extra
// locations, "limit_rate" and the like).
class TNginxServer : public TServerProcess {
 public:
  TNginxServer(std::filesystem::path folder, std::filesystem::path root,
               std::string serverConfig = "");
  TNginxServer(std::filesystem::path folder, std::filesystem::path root, TNginxOptions options);
  ~TNginxServer() override;

  // The address of a path with the scheme the server speaks ("https" with TLS).
  std::string BaseUrl(const std::string& path) const;

  std::string AccessLog() const { return ReadFile("access.log"); }
  // One line per request: connection serial, end time (s since the epoch), duration (s),
  // status, body bytes sent, "Range header", "request line".
  std::string RequestLog() const { return ReadFile("requests.log"); }

 protected:
  std::vector<std::string> Prepare(int port) override;

 private:
  std::filesystem::path root_;
  std::string serverConfig_;
  std::string httpConfig_;
  std::filesystem::path certificate_;
  std::filesystem::path key_;
};

// tinyproxy, an HTTP proxy that lets 127.0.0.1 through and logs every request.
class TTinyproxyServer : public TServerProcess {
 public:
  explicit TTinyproxyServer(std::filesystem::path folder);
  ~TTinyproxyServer() override;

  std::string Log() const { return ReadFile("tinyproxy.log"); }

 protected:
  std::vector<std::string> Prepare(int port) override;
};

// A Flask application under gunicorn, the common Python web stack, serving the files of
// `root` at "/files/NAME" and redirecting as told: "/redirect/CODE?to=LOCATION" answers
// with status CODE and that Location, as the framework shapes such answers (its own reason
// phrase, an HTML body, "Connection: close", the Location last); "/external/CODE/NAME"
// redirects to the absolute address of "/files/NAME" that the framework builds from the
// request's Host header.
class TGunicornServer : public TServerProcess {
 public:
  TGunicornServer(std::filesystem::path folder, std::filesystem::path root);
  ~TGunicornServer() override;

  std::string AccessLog() const { return ReadFile("access.log"); }

 protected:
  std::vector<std::string> Prepare(int port) override;

 private:
  std::filesystem::path root_;
};

// A file of `size` pseudo-random bytes (the same bytes for the same seed).
std::string RandomBytes(std::size_t size, unsigned seed);
// Writes bytes to a file; false when that failed.
bool WriteWholeFile(const std::filesystem::path& path, const std::string& bytes);
// The file's bytes; "" when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);
