#include "fakes/RealServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Long enough for a loaded machine running the sanitizer build; a server that needs more is
// broken, and the test says so.
constexpr auto kStartPatience = std::chrono::seconds(15);
constexpr auto kProbeInterval = std::chrono::milliseconds(10);
constexpr int kPortAttempts = 3;

// The loopback address of the family, with the port.
sockaddr_storage Loopback(bool ipv6, int port, socklen_t& length) {
  sockaddr_storage storage{};
  if (ipv6) {
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_addr = in6addr_loopback;
    address->sin6_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *address;
  } else {
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address->sin_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *address;
  }
  return storage;
}

// A port on the loopback address of the family that was free a moment ago.
int FreePort(bool ipv6) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  socklen_t length = 0;
  sockaddr_storage address = Loopback(ipv6, 0, length);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  ::close(fd);
  return port;
}

bool Accepts(bool ipv6, int port) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  socklen_t length = 0;
  const sockaddr_storage address = Loopback(ipv6, port, length);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  ::close(fd);
  return connected;
}

// The program's path: as given when it names a path, else the first match in PATH or in the
// sbin folders, which a user's PATH often lacks.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::vector<std::string> folders;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream list(path);
    std::string folder;
    while (std::getline(list, folder, ':'))
      if (!folder.empty()) folders.push_back(folder);
  }
  for (const char* folder : {"/usr/local/sbin", "/usr/sbin", "/sbin"})
    folders.emplace_back(folder);
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

// --- TServerProcess ------------------------------------------------------------------------

TServerProcess::TServerProcess(std::string name, fs::path folder)
    : name_(std::move(name)), folder_(std::move(folder)) {
  std::error_code ignored;
  fs::create_directories(folder_, ignored);
}

TServerProcess::~TServerProcess() {
  Stop();
}

std::string TServerProcess::Url(const std::string& path) const {
  return UrlWith("http", path);
}

std::string TServerProcess::UrlWith(const std::string& scheme, const std::string& path) const {
  const std::string host = ipv6_ ? "[::1]" : "127.0.0.1";
  return scheme + "://" + host + ":" + std::to_string(port_) + path;
}

std::string TServerProcess::ReadFile(const std::string& name) const {
  return ReadWholeFile(folder_ / name);
}

std::string TServerProcess::OutputTail() const {
  const std::string output = ReadFile("output.txt");
  return output.size() > 2000 ? output.substr(output.size() - 2000) : output;
}

void TServerProcess::Launch() {
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    const int port = FreePort(ipv6_);
    if (port == 0) {
      error_ = name_ + ": no free port on " + (ipv6_ ? "::1" : "127.0.0.1");
      return;
    }
    if (LaunchOnce(port)) return;
    if (error_.find("did not start") != std::string::npos) return;
  }
}

bool TServerProcess::LaunchOnce(int port) {
  const std::vector<std::string> command = Prepare(port);
  const std::string program = FindProgram(command.at(0));
  if (program.empty()) {
    error_ = name_ + " did not start: the program \"" + command.at(0) +
             "\" is not installed (scripts/deps.sh installs it)";
    return false;
  }
  std::vector<char*> argv;
  for (const std::string& argument : command)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv[0] = const_cast<char*>(program.c_str());
  argv.push_back(nullptr);

  const std::string outputPath = (folder_ / "output.txt").string();
  const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) {
    error_ = name_ + " did not start: cannot write " + outputPath;
    return false;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec. The server goes when the test does,
    // however the test ends, and takes its own children along (its own process group).
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(126);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(output);
  if (pid < 0) {
    error_ = name_ + " did not start: fork failed";
    return false;
  }

  const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      error_ = name_ + " exited at start on port " + std::to_string(port) + ":\n" + OutputTail();
      return false;
    }
    if (Accepts(ipv6_, port)) {
      pid_ = pid;
      port_ = port;
      error_.clear();
      return true;
    }
    // A server process gives no other sign of being ready than its listening port.
    std::this_thread::sleep_for(kProbeInterval);
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  error_ = name_ + " did not start: port " + std::to_string(port) + " still closed after " +
           std::to_string(kStartPatience.count()) + " s:\n" + OutputTail();
  return false;
}

void TServerProcess::Stop() {
  if (pid_ <= 0) return;
  // The servers keep nothing worth a graceful shutdown; their logs are written as they go.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// --- nginx -----------------------------------------------------------------------------------

TNginxOptions PlainNginx(std::string serverConfig) {
  TNginxOptions options;
  options.ServerConfig = std::move(serverConfig);
  return options;
}

TNginxServer::TNginxServer(fs::path folder, fs::path root, std::string serverConfig)
    : TNginxServer(std::move(folder), std::move(root), PlainNginx(std::move(serverConfig))) {}

TNginxServer::TNginxServer(fs::path folder, fs::path root, TNginxOptions options)
    : TServerProcess("nginx", std::move(folder)),
      root_(std::move(root)),
      serverConfig_(std::move(options.ServerConfig)),
      httpConfig_(std::move(options.HttpConfig)),
      certificate_(std::move(options.Certificate)),
      key_(std::move(options.Key)) {
  SetIPv6(options.IPv6);
  Launch();
}

std::string TNginxServer::BaseUrl(const std::string& path) const {
  return UrlWith(certificate_.empty() ? "http" : "https", path);
}

TNginxServer::~TNginxServer() {
  Stop();
}

std::vector<std::string> TNginxServer::Prepare(int port) {
  const std::string f = Folder().string();
  std::ostringstream config;
  // One process in the foreground: it dies with the test, and its files stay in its folder.
  config << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "pid " << f << "/nginx.pid;\n"
         << "error_log " << f << "/error.log info;\n";
  if (::geteuid() == 0) config << "user root;\n";
  config << "events { worker_connections 128; }\n"
         << "http {\n"
         << "  access_log " << f
         << "/access.log;\n"
         // Each request with its connection's serial number (nginx numbers connections in
         // the order it accepts them) and its end time: which run of a client asked for
         // what, however late nginx noticed that a killed client's connection had gone.
         << "  log_format requests '$connection $msec $request_time $status $body_bytes_sent "
            "\"$http_range\" \"$request\"';\n"
         << "  access_log " << f << "/requests.log requests;\n"
         << "  client_body_temp_path " << f << "/client_body;\n"
         << "  proxy_temp_path " << f << "/proxy;\n"
         << "  fastcgi_temp_path " << f << "/fastcgi;\n"
         << "  uwsgi_temp_path " << f << "/uwsgi;\n"
         << "  scgi_temp_path " << f << "/scgi;\n"
         << "  default_type application/octet-stream;\n"
         << httpConfig_ << "\n"
         << "  server {\n"
         << "    listen " << (IPv6() ? "[::1]:" : "127.0.0.1:") << port
         << (certificate_.empty() ? "" : " ssl") << ";\n";
  if (!certificate_.empty())
    config << "    ssl_certificate " << certificate_.string() << ";\n"
           << "    ssl_certificate_key " << key_.string() << ";\n";
  config << "    server_name localhost;\n"
         << "    root " << root_.string() << ";\n"
         << serverConfig_ << "\n"
         << "  }\n"
         << "}\n";
  std::ofstream(Folder() / "nginx.conf") << config.str();
  return {"nginx", "-p", f, "-c", f + "/nginx.conf", "-e", f + "/error.log"};
}

// --- tinyproxy -------------------------------------------------------------------------------

TTinyproxyServer::TTinyproxyServer(fs::path folder)
    : TServerProcess("tinyproxy", std::move(folder)) {
  Launch();
}

TTinyproxyServer::~TTinyproxyServer() {
  Stop();
}

std::vector<std::string> TTinyproxyServer::Prepare(int port) {
  const std::string f = Folder().string();
  std::ostringstream config;
  config << "Port " << port << "\n"
         << "Listen 127.0.0.1\n"
         << "Allow 127.0.0.1\n"
         << "Timeout 60\n"
         << "MaxClients 32\n"
         << "LogLevel Info\n"
         << "LogFile \"" << f << "/tinyproxy.log\"\n"
         << "PidFile \"" << f << "/tinyproxy.pid\"\n"
         << "ViaProxyName \"tinyproxy\"\n";
  std::ofstream(Folder() / "tinyproxy.conf") << config.str();
  // -d: stay in the foreground, so that the test owns the process.
  return {"tinyproxy", "-d", "-c", f + "/tinyproxy.conf"};
}

// --- gunicorn ----------------------------------------------------------------------------------

namespace {

constexpr const char* kFlaskApplication = R"(import os
from flask import Flask, abort, redirect, request, send_from_directory, url_for

app = Flask(__name__)
ROOT = os.environ["TVX_TEST_ROOT"]


@app.route("/files/<path:name>")
def files(name):
    return send_from_directory(ROOT, name)


@app.route("/redirect/<int:code>")
def moved(code):
    location = request.args.get("to")
    if location is None:
        abort(400)
    return redirect(location, code)


@app.route("/external/<int:code>/<path:name>")
def external(code, name):
    # The framework's own absolute address, built from the request's Host header.
    return redirect(url_for("files", name=name, _external=True), code)
)";

}  // namespace

TGunicornServer::TGunicornServer(fs::path folder, fs::path root)
    : TServerProcess("gunicorn", std::move(folder)), root_(std::move(root)) {
  Launch();
}

TGunicornServer::~TGunicornServer() {
  Stop();
}

std::vector<std::string> TGunicornServer::Prepare(int port) {
  const std::string f = Folder().string();
  std::ofstream(Folder() / "tvxtestapp.py") << kFlaskApplication;
  setenv("TVX_TEST_ROOT", root_.c_str(), 1);
  return {"gunicorn",
          "--chdir",
          f,
          "--bind",
          "127.0.0.1:" + std::to_string(port),
          "--workers",
          "2",
          "--access-logfile",
          f + "/access.log",
          "tvxtestapp:app"};
}

// --- Files -----------------------------------------------------------------------------------

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(size, '\0');
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const std::uint64_t value = generator();
    for (int b = 0; b < 8; ++b)
      bytes[i + b] = static_cast<char>(value >> (8 * b));
  }
  for (std::uint64_t value = generator(); i < size; ++i, value >>= 8)
    bytes[i] = static_cast<char>(value);
  return bytes;
}

bool WriteWholeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}
