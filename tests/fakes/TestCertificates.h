#pragma once

// Certificates for TLS tests, made on the spot with the system's `openssl` program: a
// certificate authority of the test's own and server certificates it issues (valid now, for
// chosen names, or expired), plus certificates nobody trusts. Keys are small EC keys so that
// making them takes no time worth mentioning. Everything lives in the given folder.
//
//   TTestCertificates pki(folder / "pki");
//   ASSERT_TRUE(pki.Ok()) << pki.Error();
//   const auto server = pki.Issue("localhost", {"IP:127.0.0.1", "DNS:localhost"});
//   ASSERT_TRUE(server) << pki.Error();
//   ... trust pki.Authority(), serve server->Certificate with server->Key ...

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct TServerCertificate {
  std::filesystem::path Certificate;  // PEM: the certificate, then any chain
  std::filesystem::path Key;          // PEM: its private key
};

class TTestCertificates {
 public:
  explicit TTestCertificates(std::filesystem::path folder);

  bool Ok() const { return error_.empty(); }
  // What went wrong, with openssl's own output; "" while all went well.
  const std::string& Error() const { return error_; }
  // The authority's certificate (PEM), the file a client is told to trust.
  const std::filesystem::path& Authority() const { return authority_; }

  // A server certificate issued by the authority for `commonName` with the subject
  // alternative names `altNames` ("DNS:localhost", "IP:::1"); with `expired` its validity
  // ended years ago. Nothing when openssl failed (Error says why).
  std::optional<TServerCertificate> Issue(const std::string& commonName,
                                          const std::vector<std::string>& altNames,
                                          bool expired = false);
  // A certificate that signs itself, for the same names.
  std::optional<TServerCertificate> SelfSigned(const std::string& commonName,
                                               const std::vector<std::string>& altNames);
  // A certificate issued by another authority, which nobody is told to trust.
  std::optional<TServerCertificate> FromUnknownAuthority(const std::string& commonName,
                                                         const std::vector<std::string>& altNames);

 private:
  bool Run(const std::vector<std::string>& command);
  bool MakeAuthority(const std::string& name, const std::filesystem::path& certificate,
                     const std::filesystem::path& key);
  std::optional<TServerCertificate> IssueBy(const std::string& authority,
                                            const std::string& commonName,
                                            const std::vector<std::string>& altNames, bool expired);

  std::filesystem::path folder_;
  std::filesystem::path authority_;
  std::string error_;
  int issued_ = 0;
};
