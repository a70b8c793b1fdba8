/*
 * A scripted FTP server on the fake platform. Each accepted control connection gets a TFtpSession.
 * Incoming bytes are cut into CRLF lines, and each line is recorded and then passes through the
 * proxy gate, the optional Responder hook and the built-in handling in Default. File data goes
 * over an active connection to the client's PORT/EPRT port, or over a passive listener opened on a
 * fresh port for each PASV/EPSV. Those bytes are sent at once in ChunkSize pieces, or, when
 * Throttle is set, queued and released Throttle bytes per transfer on each Pump call. Passive
 * listeners keep raw session pointers, which stay valid because Sessions holds unique_ptrs.
 */
#include "fakes/ScriptedFtpServer.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace {

// Uppercases ASCII letters only, by shifting 'a'..'z' down by 32, so verbs compare
// case-insensitively whatever the locale.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
  return text;
}

// The port of an EPRT argument "|2|address|port|"; 0 when it is none.
int ExtendedPortOf(const std::string& argument) {
  if (argument.size() < 7 || argument.front() != '|' || argument.back() != '|') return 0;
  // Searching back from the second-to-last character finds the bar before the port. For
  // "|2|::1|2121|" that bar is at index 6, and the digits are "2121". The family and address
  // fields are not checked.
  const std::size_t portStart = argument.rfind('|', argument.size() - 2);
  if (portStart == std::string::npos || portStart < 3) return 0;
  const std::string digits = argument.substr(portStart + 1, argument.size() - portStart - 2);
  // At most five digits, so stoi cannot overflow; the range check follows.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const int port = std::stoi(digits);
  return port > 0 && port <= 65535 ? port : 0;
}

// Six comma-separated numbers of a PORT argument; the port, or 0 when they are none.
int PortOf(const std::string& argument) {
  std::array<int, 6> numbers{};
  const char* at = argument.data();
  const char* end = argument.data() + argument.size();
  // from_chars skips no spaces, and a minus sign fails the 0..255 check. For "127,0,0,1,19,137"
  // the port is 19*256+137 = 5001.
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto [next, error] = std::from_chars(at, end, numbers[i]);
    if (error != std::errc() || numbers[i] < 0 || numbers[i] > 255) return 0;
    at = next;
    if (i + 1 < numbers.size()) {
      if (at == end || *at != ',') return 0;
      ++at;
    }
  }
  // Trailing characters make the whole argument invalid. A port of 0 ("…,0,0") reads the same as a
  // malformed argument.
  return at == end ? numbers[4] * 256 + numbers[5] : 0;
}

}  // namespace

TScriptedFtpServer::TScriptedFtpServer(TFakePlatform& platform, const std::string& host, int port)
    : platform_(platform), host_(host) {
  // Registers this object as the handler of host:port, so Accepted and Received are called for
  // connections made to it.
  platform.Serve(host, port, *this);
}

TScriptedFtpServer::~TScriptedFtpServer() {
  for (const auto& session : Sessions) {
    if (session->Data != nullptr) session->Data->Close();
    session->Control->Close();
  }
}

std::vector<std::string> TScriptedFtpServer::AllCommands() const {
  std::vector<std::string> all;
  for (const auto& session : Sessions)
    all.insert(all.end(), session->Commands.begin(), session->Commands.end());
  return all;
}

int TScriptedFtpServer::CountCommand(const std::string& command) const {
  // Counts the sessions that sent this exact line, argument and case included, at least once. A
  // session that sent it twice counts once.
  return static_cast<int>(std::count_if(Sessions.begin(), Sessions.end(), [&](const auto& s) {
    return std::find(s->Commands.begin(), s->Commands.end(), command) != s->Commands.end();
  }));
}

std::string TScriptedFtpServer::FileName() const {
  // With no slash, rfind gives npos and npos+1 wraps to 0, so the whole path is the name.
  return FilePath.substr(FilePath.rfind('/') + 1);
}

std::string TScriptedFtpServer::Folder() const {
  const std::size_t slash = FilePath.rfind('/');
  // For "/pub/f.bin" this is "/pub"; for "/f.bin" it is "/".
  return slash == 0 ? "/" : FilePath.substr(0, slash);
}

std::string TScriptedFtpServer::ListingLine() const {
  // A test's Listing replaces the built-in Unix-style line, which carries the body size and a
  // fixed date.
  if (Listing) return *Listing;
  return "-rw-r--r--    1 ftp      ftp      " + std::to_string(Body.size()) + " Jan 05 09:30 " +
         FileName() + "\r\n";
}

void TScriptedFtpServer::Reply(TFtpSession& session, const TReply& reply) {
  // Each piece is a separate Send, so a multi-line reply can arrive in several writes.
  for (const std::string& piece : reply)
    session.Control->Send(piece);
}

TFtpSession* TScriptedFtpServer::SessionOf(const TFakeConnection& connection) {
  for (const auto& session : Sessions)
    if (session->Control == &connection) return session.get();
  return nullptr;
}

void TScriptedFtpServer::Accepted(TFakeConnection& connection) {
  auto session = std::make_unique<TFtpSession>();
  session->Control = &connection;
  // The session is stored before the greeting, so lines that arrive during or after it find their
  // session. The greeting used is the proxy greeting first, then Greet with the session's index,
  // else Greeting.
  Sessions.push_back(std::move(session));
  if (ProxyMode)
    Reply(*Sessions.back(), ProxyGreeting);
  else if (Greet)
    Greet(*Sessions.back(), Sessions.size() - 1);
  else
    Reply(*Sessions.back(), Greeting);
}

void TScriptedFtpServer::Received(TFakeConnection& connection, std::string_view sent) {
  TFtpSession* session = SessionOf(connection);
  // Connections that are not control connections, such as data connections, are ignored. A partial
  // line stays buffered until its CRLF arrives; a bare LF never ends a line.
  if (session == nullptr) return;
  session->Buffer.append(sent);
  std::size_t end = session->Buffer.find("\r\n");
  while (end != std::string::npos) {
    const std::string line = session->Buffer.substr(0, end);
    session->Buffer.erase(0, end + 2);
    Command(*session, line);
    end = session->Buffer.find("\r\n");
  }
}

void TScriptedFtpServer::Command(TFtpSession& session, const std::string& command) {
  // The raw line is recorded before any handling, so rejected commands show up too. The verb is
  // the text up to the first space, uppercased; the argument keeps its case.
  session.Commands.push_back(command);
  const std::size_t blank = command.find(' ');
  const std::string verb = Upper(command.substr(0, blank));
  const std::string argument = blank == std::string::npos ? "" : command.substr(blank + 1);

  // In proxy mode, every command before OPEN is refused. OPEN records its target and sends the
  // ordinary Greeting, after which the normal handling applies.
  if (ProxyMode && !session.ProxyOpened) {
    if (verb == "OPEN") {
      session.ProxyOpened = true;
      OpenTargets.push_back(argument);
      Reply(session, Greeting);
    } else {
      Reply(session, {"530 Name the server with OPEN first.\r\n"});
    }
    return;
  }
  if (Responder) {
    // Responder may take any command; returning nullopt falls back to the built-in handling.
    if (const std::optional<TReply> reply = Responder(session, command)) {
      Reply(session, *reply);
      return;
    }
  }
  Default(session, verb, argument);
}

bool TScriptedFtpServer::NamesFile(const std::string& argument) const {
  return argument == FileName() || argument == FilePath;
}

void TScriptedFtpServer::Default(TFtpSession& session, const std::string& verb,
                                 const std::string& argument) {
  if (verb == "USER") {
    session.User = argument;
    // A new USER needs a new PASS before other commands work.
    session.LoggedIn = false;
    // Some servers name the user in this reply; the client's log must not show it.
    Reply(session, {"331 Password required for " + argument + ".\r\n"});
    return;
  }
  if (verb == "PASS") {
    const auto login = Logins.find(session.User);
    // "anonymous" logs in with any password, which is recorded. Other users need an exact match in
    // Logins.
    if (session.User == "anonymous") {
      AnonymousPasswords.push_back(argument);
      session.LoggedIn = true;
      Reply(session, {"230 Anonymous access granted.\r\n"});
    } else if (login != Logins.end() && login->second == argument) {
      session.LoggedIn = true;
      Reply(session, {"230 User " + session.User + " logged in.\r\n"});
    } else {
      Reply(session, {"530 Login incorrect.\r\n"});
    }
    return;
  }
  if (verb == "QUIT") {
    Reply(session, {"221 Goodbye.\r\n"});
    session.Control->Close();
    return;
  }
  // Only USER, PASS and QUIT are answered before login.
  if (!session.LoggedIn) {
    Reply(session, {"530 Please login with USER and PASS.\r\n"});
    return;
  }

  if (verb == "SYST") {
    Reply(session, {"215 UNIX Type: L8\r\n"});
  } else if (verb == "TYPE") {
    Reply(session, {"200 Type set to " + argument + ".\r\n"});
  } else if (verb == "REST") {
    // The offset stays set until the next RETR uses it.
    session.Rest = std::stoll(argument);
    Reply(session, {"350 Restarting at " + argument + ". Send STORE or RETRIEVE.\r\n"});
  } else if (verb == "CWD") {
    // Only the exact folder of FilePath is accepted.
    if (argument == Folder())
      Reply(session, {"250 CWD command successful.\r\n"});
    else
      Reply(session, {"550 " + argument + ": No such file or directory.\r\n"});
  } else if (verb == "SIZE") {
    if (!AnswersSize)
      Reply(session, {"502 Command not implemented.\r\n"});
    else if (NamesFile(argument))
      Reply(session, {"213 " + std::to_string(Body.size()) + "\r\n"});
    else
      Reply(session, {"550 " + argument + ": No such file or directory.\r\n"});
  } else if (verb == "PASV") {
    Passive(session, false);
  } else if (verb == "EPSV") {
    Passive(session, true);
  } else if (verb == "EPRT") {
    // Choosing active mode clears the passive port and forgets the current data connection.
    session.ActivePort = ExtendedPortOf(argument);
    session.PassivePort = 0;
    session.Data = nullptr;
    Reply(session, {session.ActivePort != 0 ? "200 EPRT command successful.\r\n"
                                            : "501 Illegal EPRT command.\r\n"});
  } else if (verb == "PORT") {
    session.ActivePort = PortOf(argument);
    session.PassivePort = 0;
    session.Data = nullptr;
    Reply(session, {session.ActivePort != 0 ? "200 PORT command successful.\r\n"
                                            : "501 Illegal PORT command.\r\n"});
  } else if (verb == "LIST") {
    // An options argument like "-la /pub/f.bin" names what follows its first space. A bare "-l"
    // has no space, so the whole "-l" is the name and gets 550.
    const std::string name =
        argument.starts_with("-") ? argument.substr(argument.find(' ') + 1) : argument;
    if (NamesFile(name))
      Transfer(session, ListingLine(), "150 Opening ASCII mode data connection for file list.\r\n");
    else
      Reply(session, {"550 " + name + ": No such file or directory.\r\n"});
  } else if (verb == "RETR") {
    if (!NamesFile(argument)) {
      Reply(session, {"550 " + argument + ": No such file or directory.\r\n"});
      return;
    }
    // The REST offset is clamped to the body size, so an offset past the end sends no bytes. It is
    // reset so the next RETR starts at 0. The 150 reply always states the full size.
    const std::size_t from =
        std::min<std::size_t>(static_cast<std::size_t>(session.Rest), Body.size());
    session.Rest = 0;
    Transfer(session, Body.substr(from),
             "150 Opening BINARY mode data connection for " + argument + " (" +
                 std::to_string(Body.size()) + " bytes).\r\n");
  } else if (verb == "ABOR") {
    // Only the two replies are sent; any running or queued transfer goes on.
    Reply(session, {"426 Connection closed; transfer aborted.\r\n", "226 Abort successful.\r\n"});
  } else if (verb == "NOOP") {
    Reply(session, {"200 NOOP command successful.\r\n"});
  } else {
    Reply(session, {"500 " + verb + " not understood.\r\n"});
  }
}

void TScriptedFtpServer::Passive(TFtpSession& session, bool extended) {
  // Each PASV/EPSV listens on a new port. Any earlier data connection and pending transfer are
  // forgotten.
  const int port = nextDataPort_++;
  session.Data = nullptr;
  session.ActivePort = 0;
  session.PassivePort = port;
  session.Pending.reset();
  TFtpSession* s = &session;
  platform_.Serve(PassiveDataHost, port, [this, s](TFakeConnection& data) {
    s->Data = &data;
    // A transfer asked for before the client connected is delivered as soon as this connection
    // arrives.
    if (s->Pending) {
      const TFtpSession::TPending pending = *s->Pending;
      s->Pending.reset();
      Deliver(*s, data, pending);
    }
  });
  if (extended) {
    Reply(session, {"229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n"});
    return;
  }
  // The port is split into its high and low byte; 5001 becomes ",19,137".
  Reply(session, {"227 Entering Passive Mode (" + PassiveReplyHost + "," +
                  std::to_string(port / 256) + "," + std::to_string(port % 256) + ").\r\n"});
}

void TScriptedFtpServer::Transfer(TFtpSession& session, const std::string& bytes,
                                  const std::string& opening) {
  // With no transfer mode chosen, the client gets 425 and no 150. Otherwise 150 always goes first,
  // and 425 follows it when the active connection cannot be made.
  if (session.Data == nullptr && session.ActivePort == 0 && session.PassivePort == 0) {
    Reply(session, {"425 Use PORT or PASV first.\r\n"});
    return;
  }
  Reply(session, {opening});
  if (!SendData(session, bytes, false, "226 Transfer complete.\r\n"))
    Reply(session, {"425 Can't open data connection.\r\n"});
}

bool TScriptedFtpServer::SendData(TFtpSession& session, const std::string& bytes, bool keepOpen,
                                  const std::string& thenReply) {
  const TFtpSession::TPending what{bytes, keepOpen, thenReply};
  // Active mode wins: the server connects to the client's listener for each transfer. Next comes
  // an open data connection. Last, the transfer is parked until the passive connection arrives.
  if (session.ActivePort != 0) {
    TFakeConnection* data = platform_.ConnectToListener(session.ActivePort, DataFromAddress);
    if (data == nullptr) return false;
    session.Data = data;
    Deliver(session, *data, what);
    return true;
  }
  if (session.Data != nullptr) {
    Deliver(session, *session.Data, what);
    return true;
  }
  if (session.PassivePort == 0) return false;
  // The client has not connected to the passive address yet.
  session.Pending = what;
  return true;
}

void TScriptedFtpServer::Deliver(TFtpSession& session, TFakeConnection& data,
                                 const TFtpSession::TPending& what) {
  // With Throttle set, the transfer waits for Pump. Otherwise all bytes go at once in ChunkSize
  // pieces. An empty body sends nothing but still reaches Finish, which closes the connection and
  // replies.
  TTransfer transfer{&session, &data, what, 0};
  if (Throttle > 0) {
    transfers_.push_back(std::move(transfer));
    return;
  }
  for (; transfer.Sent < what.Bytes.size(); transfer.Sent += ChunkSize)
    data.Send(std::string_view(what.Bytes).substr(transfer.Sent, ChunkSize));
  Finish(transfer);
}

void TScriptedFtpServer::Finish(TTransfer& transfer) {
  TFtpSession& session = *transfer.Session;
  if (!transfer.What.KeepOpen) {
    transfer.Data->Close();
    // session.Data is cleared only when it is this connection, so a newer data connection is kept.
    if (session.Data == transfer.Data) session.Data = nullptr;
  }
  if (!transfer.What.ThenReply.empty()) Reply(session, {transfer.What.ThenReply});
}

void TScriptedFtpServer::Pump() {
  // Transfers queued while pumping wait for the next call. clear() puts the moved-from vector into
  // a known empty state.
  std::vector<TTransfer> running = std::move(transfers_);
  transfers_.clear();
  for (TTransfer& transfer : running) {
    // A client that closed the data connection has what it wanted (or gave up).
    if (!transfer.Data->IsOpen()) continue;
    const std::string_view bytes = transfer.What.Bytes;
    // Each call sends at most Throttle bytes per transfer. With Throttle 1000, ChunkSize 400 and
    // 2500 bytes, the first call sends 400+400+200 and the third sends 400+100 and then finishes.
    const std::size_t end = std::min(bytes.size(), transfer.Sent + Throttle);
    for (; transfer.Sent < end; transfer.Sent = std::min(end, transfer.Sent + ChunkSize))
      transfer.Data->Send(bytes.substr(transfer.Sent, std::min(ChunkSize, end - transfer.Sent)));
    if (transfer.Sent < bytes.size())
      transfers_.push_back(transfer);
    else
      Finish(transfer);
  }
}
