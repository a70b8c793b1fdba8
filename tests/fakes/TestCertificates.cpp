/*
 * Builds a small test PKI by running the openssl program in a child process. Its output is
 * captured in openssl.txt in the folder. The constructor makes the authority; Issue and
 * FromUnknownAuthority make a key and request, then sign them with "openssl ca". The first failure
 * sets error_, which is never cleared, so Ok stays false. After that IssueBy returns nothing at
 * once, while SelfSigned and FromUnknownAuthority still try. issued_ numbers the files of every
 * certificate made, so no call overwrites another's.
 */
#include "fakes/TestCertificates.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "fakes/RealServers.h"

namespace fs = std::filesystem;

namespace {

std::string Joined(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names)
    joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

}  // namespace

// Errors from create_directories are ignored. MakeAuthority's result is not checked here; a
// failure shows through Ok() and Error().
TTestCertificates::TTestCertificates(fs::path folder) : folder_(std::move(folder)) {
  std::error_code ignored;
  fs::create_directories(folder_, ignored);
  authority_ = folder_ / "authority.pem";
  MakeAuthority("Tarvex Test Authority", authority_, folder_ / "authority.key");
}

// argv points into the strings of `command`, which outlive the child's exec.
bool TTestCertificates::Run(const std::vector<std::string>& command) {
  const fs::path output = folder_ / "openssl.txt";
  std::vector<char*> argv;
  for (const std::string& word : command)
    argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // The file is truncated on each run, so Error holds only the failing run's output. O_CLOEXEC
  // closes this descriptor at exec, while the dup2 copies on stdout and stderr stay open for
  // openssl.
  const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::execvp("openssl", argv.data());
    ::_exit(127);
  }
  if (fd >= 0) ::close(fd);
  int status = 0;
  // A failed fork leaves status 0, so the message then has no "not installed" note. The message
  // lists the words after "openssl", e.g. "openssl req -x509 ... failed:".
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    error_ = "openssl";
    for (std::size_t i = 1; i < command.size(); ++i)
      error_ += " " + command[i];
    error_ += " failed";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
      error_ += ": the program \"openssl\" is not installed (scripts/deps.sh installs it)";
    error_ += ":\n" + ReadWholeFile(output);
    return false;
  }
  return true;
}

bool TTestCertificates::MakeAuthority(const std::string& name, const fs::path& certificate,
                                      const fs::path& key) {
  // A self-signed P-256 authority with an unencrypted key (-nodes). The critical CA:TRUE and
  // keyCertSign extensions let verifiers accept certificates it signs.
  return Run({"openssl",
              "req",
              "-x509",
              "-newkey",
              "ec",
              "-pkeyopt",
              "ec_paramgen_curve:prime256v1",
              "-nodes",
              "-keyout",
              key.string(),
              "-out",
              certificate.string(),
              "-days",
              "3650",
              "-subj",
              "/CN=" + name,
              "-addext",
              "basicConstraints=critical,CA:TRUE",
              "-addext",
              "keyUsage=critical,keyCertSign"});
}

std::optional<TServerCertificate> TTestCertificates::Issue(const std::string& commonName,
                                                           const std::vector<std::string>& altNames,
                                                           bool expired) {
  return IssueBy("authority", commonName, altNames, expired);
}

std::optional<TServerCertificate> TTestCertificates::FromUnknownAuthority(
    const std::string& commonName, const std::vector<std::string>& altNames) {
  // The second authority is made on the first call only, judged by whether its certificate file
  // exists, and is reused afterwards.
  if (!fs::exists(folder_ / "stranger.pem") &&
      !MakeAuthority("Somebody Else", folder_ / "stranger.pem", folder_ / "stranger.key"))
    return std::nullopt;
  return IssueBy("stranger", commonName, altNames, false);
}

std::optional<TServerCertificate> TTestCertificates::SelfSigned(
    const std::string& commonName, const std::vector<std::string>& altNames) {
  // Shares the issued_ counter with IssueBy: after two issued certificates this one is self3.pem
  // and self3.key.
  const std::string stem = (folder_ / ("self" + std::to_string(++issued_))).string();
  TServerCertificate made{stem + ".pem", stem + ".key"};
  if (!Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", made.Key.string(), "-out", made.Certificate.string(), "-days",
            "30", "-subj", "/CN=" + commonName, "-addext", "subjectAltName=" + Joined(altNames)}))
    return std::nullopt;
  return made;
}

std::optional<TServerCertificate> TTestCertificates::IssueBy(
    const std::string& authority, const std::string& commonName,
    const std::vector<std::string>& altNames, bool expired) {
  if (!Ok()) return std::nullopt;
  // A request file (serverN.csr) is written next to the key and certificate.
  const std::string stem = (folder_ / ("server" + std::to_string(++issued_))).string();
  TServerCertificate made{stem + ".pem", stem + ".key"};
  if (!Run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", made.Key.string(), "-out", stem + ".csr", "-subj",
            "/CN=" + commonName, "-addext", "subjectAltName=" + Joined(altNames)}))
    return std::nullopt;
  // "openssl ca" rather than "x509 -req": only it sets a validity in the past.
  const fs::path database = folder_ / (authority + ".index");
  // "openssl ca" needs an index database. One empty file per authority is made on first use and
  // then grows with each certificate issued.
  if (!fs::exists(database)) std::ofstream(database.string()).flush();
  const fs::path config = folder_ / (authority + ".cnf");
  // Rewritten on every call. copy_extensions carries the request's subjectAltName into the
  // certificate. rand_serial avoids a serial file. unique_subject = no allows the same common name
  // to be issued again. The policy requires only commonName.
  std::ofstream(config) << "[ca]\ndefault_ca = issuer\n"
                        << "[issuer]\ndatabase = " << database.string() << "\n"
                        << "new_certs_dir = " << folder_.string() << "\n"
                        << "rand_serial = yes\ndefault_md = sha256\npolicy = any\n"
                        << "copy_extensions = copy\nunique_subject = no\n"
                        << "[any]\ncommonName = supplied\n";
  std::vector<std::string> command{"openssl",  "ca",
                                   "-batch",   "-notext",
                                   "-config",  config.string(),
                                   "-cert",    (folder_ / (authority + ".pem")).string(),
                                   "-keyfile", (folder_ / (authority + ".key")).string(),
                                   "-in",      stem + ".csr",
                                   "-out",     made.Certificate.string()};
  if (expired) {
    // A fixed window in the past, so the certificate is expired whatever the clock says. Otherwise
    // it is valid for 30 days from now.
    command.insert(command.end(), {"-startdate", "20200101000000Z", "-enddate", "20200201000000Z"});
  } else {
    command.insert(command.end(), {"-days", "30"});
  }
  if (!Run(command)) return std::nullopt;
  return made;
}
