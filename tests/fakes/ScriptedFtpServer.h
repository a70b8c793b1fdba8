#pragma once

// A scripted FTP server on the in-memory network of TFakePlatform. By default it behaves like
// a plain Unix FTP server serving one file: login (anonymous with any password, or the users
// of Logins), SYST, TYPE, REST, CWD into the file's folder, SIZE, PASV and EPSV (a new data
// address on PassiveDataHost for each), PORT and EPRT (it connects to the client's listening
// socket), LIST and
// RETR with the file's bytes from the REST offset in pieces of ChunkSize, ABOR, NOOP and QUIT.
// A test changes any reply with a Responder, which sees every command first; it may answer
// itself (each piece arrives as its own read) or leave the command to the default.
//
//   TScriptedFtpServer server(platform, "ftp.example", 21);
//   server.Body = RandomBytes(5000, 1);
//   server.Responder = [](TFtpSession& session, const std::string& command)
//       -> std::optional<std::vector<std::string>> {
//     if (command == "REST 100") return {{"350 Restarting at 0.\r\n"}};
//     return std::nullopt;
//   };
//
// With ProxyMode it plays an FTP proxy: it greets with ProxyGreeting, expects "OPEN host:port"
// and then greets as the server.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/FakePlatform.h"

// One control connection as the server sees it.
struct TFtpSession {
  TFakeConnection* Control = nullptr;
  std::vector<std::string> Commands;
  std::string User;
  bool LoggedIn = false;
  std::int64_t Rest = 0;
  // Passive: the data connection the client made to the last PASV address, if any.
  TFakeConnection* Data = nullptr;
  // The port of the last PASV address, 0 when none.
  int PassivePort = 0;
  // Active: the port of the last PORT command, 0 when none.
  int ActivePort = 0;
  // A transfer waiting for the passive data connection, sent once it is there.
  struct TPending {
    std::string Bytes;
    bool KeepOpen = false;
    std::string ThenReply;
  };
  std::optional<TPending> Pending;
  // ProxyMode: the client has named the server with "OPEN".
  bool ProxyOpened = false;

  std::string Buffer;  // a command line not yet complete
};

class TScriptedFtpServer : public TFakePeer {
 public:
  using TReply = std::vector<std::string>;
  using TResponder =
      std::function<std::optional<TReply>(TFtpSession& session, const std::string& command)>;

  // Serves host:port of the platform's network from now on.
  TScriptedFtpServer(TFakePlatform& platform, const std::string& host, int port);
  // Closes its connections, so that a client closing later does not call a server that is
  // gone.
  ~TScriptedFtpServer() override;
  TScriptedFtpServer(const TScriptedFtpServer&) = delete;
  TScriptedFtpServer& operator=(const TScriptedFtpServer&) = delete;

  // --- What it serves ---
  std::string FilePath = "/pub/file.bin";
  std::string Body;
  std::size_t ChunkSize = 4096;
  // 0: a transfer is sent at once. Otherwise each Pump sends at most this many bytes of every
  // running transfer, so that a test can let several sections overlap or stop one midway.
  std::size_t Throttle = 0;
  TReply Greeting{"220 Scripted FTP server ready.\r\n"};
  // When set, it greets (or does not) the connection with this index instead of Greeting.
  std::function<void(TFtpSession& session, std::size_t index)> Greet;
  // user -> password; "anonymous" is always let in.
  std::map<std::string, std::string> Logins;
  // The listing of the file; empty means a Unix line for FilePath and Body.
  std::optional<std::string> Listing;
  bool ProxyMode = false;
  // Off: SIZE is an unknown command (502), as on servers that only list.
  bool AnswersSize = true;
  TReply ProxyGreeting{"220 Scripted FTP proxy ready.\r\n"};
  // The address the "227" reply names (the data address is served on 127.0.0.1 whatever it
  // says).
  std::string PassiveReplyHost = "127,0,0,1";
  // The address active data connections come from.
  std::string DataFromAddress = "127.0.0.1";
  // Where passive data addresses are served: the address clients see as the server's.
  std::string PassiveDataHost = "127.0.0.1";
  TResponder Responder;

  // --- What it saw ---
  std::vector<std::unique_ptr<TFtpSession>> Sessions;
  std::vector<std::string> AnonymousPasswords;
  std::vector<std::string> OpenTargets;
  // Every command of every session, in order.
  std::vector<std::string> AllCommands() const;
  // Sessions that sent this exact command.
  int CountCommand(const std::string& command) const;

  // Sends the next Throttle bytes of every running transfer (see Throttle).
  void Pump();
  // Transfers still sending.
  std::size_t RunningTransfers() const { return transfers_.size(); }

  // --- For responders ---
  std::string FileName() const;
  std::string Folder() const;
  std::string ListingLine() const;
  // Sends `reply` pieces on the control connection.
  static void Reply(TFtpSession& session, const TReply& reply);
  // Sends bytes on the session's data connection (passive: once the client is connected;
  // active: the server connects to the PORT address first), closes it unless keepOpen, and
  // then sends thenReply on the control connection. False when no data connection can be
  // had (no PASV and no PORT, or nothing listens on the PORT address).
  bool SendData(TFtpSession& session, const std::string& bytes, bool keepOpen = false,
                const std::string& thenReply = "");

 private:
  void Accepted(TFakeConnection& connection) override;
  void Received(TFakeConnection& connection, std::string_view sent) override;

  TFtpSession* SessionOf(const TFakeConnection& connection);
  void Command(TFtpSession& session, const std::string& command);
  void Default(TFtpSession& session, const std::string& verb, const std::string& argument);
  // PASV, or with `extended` EPSV.
  void Passive(TFtpSession& session, bool extended);
  void Transfer(TFtpSession& session, const std::string& bytes, const std::string& opening);
  void Deliver(TFtpSession& session, TFakeConnection& data, const TFtpSession::TPending& what);
  bool NamesFile(const std::string& argument) const;

  struct TTransfer {
    TFtpSession* Session;
    TFakeConnection* Data;
    TFtpSession::TPending What;
    std::size_t Sent = 0;
  };
  void Finish(TTransfer& transfer);

  TFakePlatform& platform_;
  std::vector<TTransfer> transfers_;
  std::string host_;
  int nextDataPort_ = 40000;
};
