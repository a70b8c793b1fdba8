#include "engine/FTPSection.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "base/Platform.h"
#include "base/Text.h"
#include "engine/FTPDownloadJob.h"

namespace {

// Texts of the DownloadMessages section.
constexpr int kFolderMissingText = 20070;
constexpr int kFileMissingText = 20056;

constexpr std::string_view kCrLf = "\r\n";
// Logins shorter than this are not looked for in server texts: hiding every single letter
// would make the log unreadable, and such a name hides nothing.
constexpr std::size_t kMinMaskedLength = 3;

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Decimal digits only, at most `limit`; anything else is no number.
std::optional<int> SmallNumber(std::string_view text, int limit) {
  text = TrimBlanks(text);
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > limit) return std::nullopt;
  return value;
}

// A multi-line reply whose final line has not arrived yet: its first line is "ddd-".
bool AwaitsFinalLine(std::string_view text) {
  if (text.size() < 4 || text[3] != '-') return false;
  return !IsReply(text, text.substr(0, 3));
}

// A reply fragment whose line has not ended yet.
bool EndsWithLineEnd(std::string_view text) {
  return !text.empty() && text.back() == '\n';
}

std::string WithoutLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  return std::string(text);
}

// Characters that would end the command early and start another one on the server.
bool BreaksCommand(std::string_view command) {
  return command.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  std::size_t at = text.find(what);
  while (at != std::string::npos) {
    text.replace(at, what.size(), with);
    at = text.find(what, at + with.size());
  }
}

}  // namespace

bool IsReply(std::string_view text, std::string_view code) {
  const std::string final = std::string(code) + " ";
  return text.starts_with(final) || Contains(text, std::string(kCrLf) + final);
}

std::optional<TPassiveAddress> ParsePassiveReply(std::string_view text) {
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = text.find(')', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inside = TrimBlanks(text.substr(open + 1, close - open - 1));

  std::array<int, 6> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::size_t comma = inside.find(',');
    const bool last = i + 1 == numbers.size();
    if (last != (comma == std::string_view::npos)) return std::nullopt;
    const auto number = SmallNumber(inside.substr(0, comma), 255);
    if (!number) return std::nullopt;
    numbers[i] = *number;
    if (!last) inside.remove_prefix(comma + 1);
  }
  TPassiveAddress address;
  address.Host = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
                 std::to_string(numbers[2]) + "." + std::to_string(numbers[3]);
  address.Port = numbers[4] * 256 + numbers[5];
  if (address.Port == 0) return std::nullopt;
  return address;
}

std::string PortArgument(std::string_view localAddress, int port) {
  if (port <= 0 || port > 65535) return {};
  std::string argument;
  std::string_view rest = localAddress;
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = rest.find('.');
    if ((part == 3) != (dot == std::string_view::npos)) return {};
    const std::string_view digits = rest.substr(0, dot);
    if (TrimBlanks(digits) != digits) return {};
    const auto number = SmallNumber(digits, 255);
    if (!number) return {};
    argument += std::to_string(*number) + ",";
    if (part < 3) rest.remove_prefix(dot + 1);
  }
  return argument + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

std::optional<int> ParseExtendedPassiveReply(std::string_view text) {
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = text.find(')', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view inside = text.substr(open + 1, close - open - 1);
  // "<d><d><d>port<d>", one delimiter character throughout; no address: the data connection
  // goes to the control connection's peer.
  if (inside.size() < 5) return std::nullopt;
  const char d = inside[0];
  const auto c = static_cast<unsigned char>(d);
  if (c < 33 || c > 126 || (d >= '0' && d <= '9')) return std::nullopt;
  if (inside[1] != d || inside[2] != d || inside.back() != d) return std::nullopt;
  const auto port = SmallNumber(inside.substr(3, inside.size() - 4), 65535);
  if (!port || *port == 0) return std::nullopt;
  return *port;
}

std::string ExtendedPortArgument(std::string_view localAddress, int port) {
  if (port <= 0 || port > 65535) return {};
  if (localAddress.empty() || localAddress.find(':') == std::string_view::npos) return {};
  const bool plain = std::all_of(localAddress.begin(), localAddress.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
  });
  if (!plain) return {};
  return "|2|" + std::string(localAddress) + "|" + std::to_string(port) + "|";
}

bool IsIPv6Address(std::string_view numericAddress) {
  return numericAddress.find(':') != std::string_view::npos;
}

std::string DisplayAddress(const TURL& address) {
  return DisplayURL(address.FullURL, true);
}

// ---------------------------------------------------------------------------------------
// Life

TFTPSection::TFTPSection(TFTPDownloadJob& job) : Job(job), random_(std::random_device{}()) {
  Socket = Platform().CreateClientSocket();
  BindControlSocket(*Socket, Job,
                    {.Connecting = [this] { ControlConnecting(); },
                     .Connect = [this] { ControlConnected(); },
                     .Read = [this] { ControlRead(); },
                     .Disconnect = [this] { ControlDisconnected(); },
                     .Error = [this](int& code) { ControlError(code); },
                     .Detach = [this] { Detach(); }});
}

TFTPSection::~TFTPSection() {
  // Freeing raises no events into an object that is going.
  if (DataServer) {
    DataServer->ClearHandlers();
    DataServer->Deactivate();
  }
  if (DataClient) {
    DataClient->ClearHandlers();
    DataClient->Close();
  }
  Socket->ClearHandlers();
  if (Socket->IsOpen()) Socket->Close();
}

void TFTPSection::SetParams(int sid, const TURL& address, const TProxySettings* proxy,
                            int ftaIndex) {
  SID = sid;
  Address = address;
  if (proxy != nullptr)
    Proxy = *proxy;
  else
    Proxy.reset();
  FTAIndex = ftaIndex;
  UseProxy = Proxy.has_value() && Proxy->Port != 0 && Proxy->Server.size() >= 2;
}

bool TFTPSection::Attached() const {
  return HeldBy(Job);
}

bool TFTPSection::Gone() const {
  return !Attached() || DeleteRequested || Job.State != dsDownloading;
}

void TFTPSection::Detach() {
  Socket->ClearHandlers();
  if (Socket->IsOpen()) Socket->Close();
  RetireDataSockets();
}

template <typename THandler>
void TFTPSection::Event(THandler handler) {
  if (!Attached()) {
    Detach();
    return;
  }
  handler();
}

void TFTPSection::Log(const std::string& line) const {
  Job.Log(line);
}

std::string TFTPSection::Masked(std::string_view text) const {
  std::string result(text);
  if (!Address.UseLogin) return result;
  for (const std::string* secret : {&Address.Password, &Address.User})
    if (secret->size() >= kMinMaskedLength) ReplaceAll(result, *secret, kHiddenSecret);
  return result;
}

std::string TFTPSection::AnonymousPassword() const {
  return Job.AnonymousPassword();
}

std::string TFTPSection::FileName() const {
  const std::size_t slash = Address.Path.rfind('/');
  return slash == std::string::npos ? Address.Path : Address.Path.substr(slash + 1);
}

std::string TFTPSection::Folder() const {
  const std::size_t slash = Address.Path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return Address.Path.substr(0, slash);
}

std::string TFTPSection::LoggedCommand(std::string_view command) {
  for (const std::string_view verb : {"PASS ", "USER "})
    if (command.starts_with(verb)) return std::string(verb) + std::string(kHiddenSecret);
  return std::string(command);
}

// ---------------------------------------------------------------------------------------
// Operations for the job

bool TFTPSection::IsActive() const {
  return Socket->IsOpen();
}

void TFTPSection::Connect() {
  CommandState = 0;
  Retrieving = false;
  LastVerb.clear();
  LastCommand.clear();
  RestOffset = 0;
  GotData = false;
  LastDataPort = 0;
  MultiLineGreeting = false;
  // Left over from an attempt that broke off; the new dialogue starts afresh.
  ListPending = false;
  ListReplySeen = false;
  replyBuffer_.clear();
  replyBytes_ = 0;
  listingSizeKnown_ = true;
  transferReply_ = TTransferReply::None;
  awaitingTransferReply_ = false;
  passive_ = Job.PassiveMode();

  if (Socket->IsOpen()) {
    Log("Closing C. socket SID=" + Sid());
    Socket->Close();
  }
  // The old data sockets belong to the old dialogue; their events mean nothing now.
  RetireDataSockets();
  retiredClients_.clear();
  retiredServers_.clear();

  const std::string host = UseProxy ? Proxy->Server : Address.Host;
  const int port = UseProxy ? static_cast<int>(Proxy->Port) : Address.Port;
  Log("(Start) C. connection to " + host + ":" + std::to_string(port) + ". SID=" + Sid());
  Socket->SetHost(SocketHost(host));
  Socket->SetPort(port);
  try {
    Socket->Open();
  } catch (const std::exception& error) {
    Log("Error C. connection while socket open. SID=" + Sid() + ". ErrorMessage=" + error.what());
    ScheduleRetry();
  }
}

void TFTPSection::RequestDelete() {
  DeleteRequested = true;
  RetryCountdown = 0;
  if (Socket->IsOpen())
    CloseAll(true);
  else
    Job.QueueSectionDelete(SID);
}

void TFTPSection::RetryTick() {
  if (RetryCountdown <= 0) return;
  if (RetryCountdown-- != 1) return;
  try {
    Connect();
  } catch (...) {
    // The next attempt is the job's business; a failing one must not stop the others.
  }
}

void TFTPSection::ScheduleRetry() {
  Job.CountAttempt();
  const std::int32_t pause = Job.AttemptPause();
  Log("Try start again after pause " + std::to_string(pause) + " seconds. SID=" + Sid());
  // A pause of 0 retries on the next pass; a countdown of 0 would never retry at all.
  RetryCountdown = std::max(pause, 1);
}

void TFTPSection::RetireDataSockets() {
  dataPeer_ = nullptr;
  if (DataServer) {
    DataServer->ClearHandlers();
    DataServer->Deactivate();
    retiredServers_.push_back(std::move(DataServer));
  }
  if (DataClient) {
    DataClient->ClearHandlers();
    DataClient->Close();
    retiredClients_.push_back(std::move(DataClient));
  }
}

void TFTPSection::FreeDataSockets() {
  // Only sockets already let go of: a data connection opened since then carries a transfer.
  retiredClients_.clear();
  retiredServers_.clear();
}

void TFTPSection::CloseAll(bool freeSockets) {
  LastVerb.clear();
  bool deferred = false;
  if (DataServer) {
    // Taken out first: DataClosed may lead back here through the job.
    std::unique_ptr<TServerSocket> server = std::move(DataServer);
    server->Deactivate();
    dataPeer_ = nullptr;
    DataClosed();
    server->ClearHandlers();
    retiredServers_.push_back(std::move(server));
    deferred = true;
  }
  if (DataClient) {
    std::unique_ptr<TClientSocket> client = std::move(DataClient);
    // Its disconnect event runs DataClosed.
    if (client->IsOpen()) client->Close();
    client->ClearHandlers();
    retiredClients_.push_back(std::move(client));
    deferred = true;
  }
  // Even sockets to be freed at once are kept until the current event is over: it may be
  // one of theirs. They go at the next connect, retry pass or the section's end.
  if (deferred && !freeSockets) Job.DeferSocketFree(SID);

  if (Socket->IsOpen()) {
    if (!Retrieving) CommandState = kCommandOutstanding;
    Socket->Close();
    Log("Closing C. socket SID=" + Sid());
  }
}

// ---------------------------------------------------------------------------------------
// Control connection

void TFTPSection::ControlConnecting() {
  Job.SetSubState(dssConnecting, SID);
  Log("Connecting C. Socket SID=" + Sid());
}

void TFTPSection::ControlConnected() {
  Log("C. Connection established SID=" + Sid());
  // The greeting is awaited like a reply: a server that closes instead is a failed attempt.
  CommandState = kCommandOutstanding;
  Job.SetSubState(dssSendingRequest, SID);
}

void TFTPSection::ControlRead() {
  Job.NoReplyYet = false;
  ReceivedLength = Socket->ReceiveLength();
  const std::string bytes = Socket->ReceiveText();
  replyBytes_ += bytes.size();
  replyBuffer_ += bytes;
  if (replyBytes_ > kMaxReplySize) {
    replyBuffer_.clear();
    Fail("Reply longer than " + std::to_string(kMaxReplySize) + " bytes");
    return;
  }
  // A line split by the network is handled once it is whole.
  if (!EndsWithLineEnd(replyBuffer_)) return;
  const std::string text = std::move(replyBuffer_);
  replyBuffer_.clear();
  HandleReply(text);
}

void TFTPSection::ControlDisconnected() {
  Log("C. Socket disconnect SID=" + Sid() + ", FTAIndex=" + std::to_string(FTAIndex));
  if (DeleteRequested) {
    Job.QueueSectionDelete(SID);
    return;
  }
  if (awaitingTransferReply_) {
    // The server went without telling whether the transfer succeeded.
    awaitingTransferReply_ = false;
    Retrieving = false;
    RangeNotComplete();
    return;
  }
  if (!Retrieving && CommandState == kCommandOutstanding) ScheduleRetry();
}

void TFTPSection::ControlError(int& code) {
  Log("Error C. connection SID=" + Sid() + ", Errorcode=" + std::to_string(code));
  Job.NoReplyYet = false;
  code = 0;
  // The socket closes without a disconnect event, so a deletion must be queued here.
  if (DeleteRequested)
    Job.QueueSectionDelete(SID);
  else
    ScheduleRetry();
}

void TFTPSection::SendCommand(const std::string& command) {
  MultiLineGreeting = false;
  LastVerb = command.substr(0, command.find(' '));
  LastCommand = command;
  replyBytes_ = 0;
  if (BreaksCommand(command)) {
    // A line break from the address would smuggle further commands to the server.
    Log("Command not sent, its argument holds a line break: " + LastVerb + ". SID=" + Sid());
    Job.StopWithError();
    return;
  }
  if (!Socket->IsConnected()) {
    Log("Server disconnected, can't send command SID=" + Sid());
    return;
  }
  Socket->SendText(command + std::string(kCrLf));
  CommandState = LastVerb == "QUIT" ? 0 : kCommandOutstanding;
  Log("<" + Sid() + "-- " + LoggedCommand(command));
  if (LastVerb == "REST") {
    const std::string_view number = std::string_view(command).substr(5);
    if (!number.empty() && number.size() <= 18 &&
        std::all_of(number.begin(), number.end(), IsDigit))
      RestOffset = std::stoll(std::string(number));
  }
}

void TFTPSection::Fail(const std::string& reason) {
  Log(reason + ". SID=" + Sid());
  CloseAll(true);
}

void TFTPSection::HandleReply(const std::string& text) {
  Log("--" + Sid() + "> " + Masked(WithoutLineEnd(text)));
  if (text.starts_with("421")) {
    CloseAll(true);
    return;
  }
  Dispatch(text);
}

void TFTPSection::Dispatch(const std::string& text) {
  if (LastVerb.empty() || LastVerb == "OPEN")
    OnGreeting(text);
  else if (LastVerb == "USER")
    OnUser(text);
  else if (LastVerb == "PASS")
    OnPass(text);
  else if (LastVerb == "SYST")
    OnSyst(text);
  else if (LastVerb == "TYPE")
    OnType(text);
  else if (LastVerb == "REST")
    OnRest(text);
  else if (LastVerb == "SIZE")
    OnSize(text);
  else if (LastVerb == "CWD")
    OnCwd(text);
  else if (LastVerb == "PORT" || LastVerb == "EPRT")
    OnPort(text);
  else if (LastVerb == "PASV")
    OnPasv(text);
  else if (LastVerb == "EPSV")
    OnEpsv(text);
  else if (LastVerb == "LIST")
    OnList(text);
  else if (LastVerb == "RETR")
    OnRetr(text);
  // Replies to "ABOR", "QUIT" and the like change nothing.
}

// --- Login -----------------------------------------------------------------------------

void TFTPSection::OnGreeting(const std::string& text) {
  ResumeOK = false;
  if (UseProxy && LastVerb.empty()) {
    // The proxy greets first; it is told the real server.
    SendCommand("OPEN " + Address.Host + ":" + std::to_string(Address.Port));
  } else if (IsReply(text, "220")) {
    SendCommand("USER " + (Address.UseLogin ? Address.User : std::string("anonymous")));
  } else if (Contains(text, "220-") || MultiLineGreeting) {
    MultiLineGreeting = true;
  } else {
    Fail("Greeting not recognized");
  }
}

void TFTPSection::OnUser(const std::string& text) {
  if (IsReply(text, "230")) {
    // Logged in without a password.
    LastVerb = "PASS";
    Dispatch(text);
  } else if (IsReply(text, "331")) {
    SendCommand("PASS " + (Address.UseLogin ? Address.Password : AnonymousPassword()));
  } else if (IsReply(text, "530")) {
    LoginRefused(text);
  } else if (IsReply(text, "500") || IsReply(text, "501") || IsReply(text, "332")) {
    Fail("User name refused");
  }
}

void TFTPSection::OnPass(const std::string& text) {
  if (IsReply(text, "230")) {
    SendCommand(SID == 0 && !Job.ListingDone ? "SYST" : "TYPE I");
  } else if (IsReply(text, "530")) {
    LoginRefused(text);
  } else if (IsReply(text, "202") || IsReply(text, "500") || IsReply(text, "501") ||
             IsReply(text, "503") || IsReply(text, "332")) {
    Fail("Password refused");
  }
}

void TFTPSection::LoginRefused(const std::string& text) {
  if (!Job.HasRecentProgress()) {
    Job.StopWithError();
    Job.AskLogin(WithoutLineEnd(text));
    return;
  }
  // Other sections receive with the same login: the server limits connections, and this
  // one tries again later instead of waiting for nothing.
  Fail("Login refused while other sections receive");
}

void TFTPSection::OnSyst(const std::string& text) {
  if (Contains(text, "215-") && !IsReply(text, "215")) return;
  SendCommand("TYPE I");
}

void TFTPSection::OnType(const std::string& text) {
  if (Contains(text, "200-") && !IsReply(text, "200")) return;
  RestProbe = true;
  SendCommand("REST 100");
}

// --- Resume probe and folder -----------------------------------------------------------

void TFTPSection::OnRest(const std::string& text) {
  const bool accepted = IsReply(text, "350");
  if (!RestProbe) {
    // The reply to "REST <position>" before the transfer. Starting the transfer after a
    // refusal would write the file's start at this range's position.
    if (accepted)
      StartTransfer();
    else if (!AwaitsFinalLine(text))
      Fail("Restart position refused");
    return;
  }

  // Replies to the probe "REST 100" and to the "REST 0" that follows it.
  const bool probeReply = LastCommand == "REST 100";
  if (accepted && probeReply && !Contains(text, " 0")) {
    RestProbe = true;
    Job.MarkResumeSupported();
    ResumeOK = true;
    if (!Gone()) SendCommand("REST 0");
  } else if (AwaitsFinalLine(text)) {
    // Wait for the final line.
  } else if (!Contains(text, "350 ") || (accepted && probeReply && Contains(text, " 0"))) {
    ResumeNotSupported();
  } else if (accepted) {
    SendFolderChange();
  }
}

void TFTPSection::ResumeNotSupported() {
  RestProbe = true;
  Job.MarkResumeNotSupported(SID);
  ResumeOK = false;
  if (!Gone()) SendCommand("CWD " + Address.Path);
}

void TFTPSection::SendFolderChange() {
  // The first section probes the full path first: a folder there means the address is one.
  SendCommand(SID == 0 && !Job.ListingDone ? "CWD " + Address.Path : "CWD " + Folder());
}

void TFTPSection::OnSize(const std::string& text) {
  if (IsReply(text, "213")) Job.CheckSize(SID, text, false);
  if (Gone()) return;
  if (Contains(text, "213-") && !IsReply(text, "213")) return;
  ContinueAfterFolder();
}

void TFTPSection::ContinueAfterFolder() {
  // The dialogue goes on as after a successful change of folder.
  LastVerb = "CWD";
  Dispatch("250 ");
}

void TFTPSection::OnCwd(const std::string& text) {
  const bool pathProbe = LastCommand == "CWD " + Address.Path;
  if (pathProbe && IsReply(text, "250")) {
    // The address names a folder: there is no file to fetch, and waiting would never end.
    Log("The address names a folder. SID=" + Sid());
    StopWithMessage(kFolderMissingText);
  } else if (IsReply(text, "250")) {
    OpenDataConnection();
  } else if (pathProbe && !Contains(text, "250-") && !AwaitsFinalLine(text)) {
    // The full path is no folder; the file's folder is.
    SendCommand("CWD " + Folder());
  } else if (Contains(text, "250-")) {
    // Wait for the final line.
  } else if (IsReply(text, "550")) {
    StopWithMessage(kFolderMissingText);
  } else if (text.find('-') == 3) {
    // A multi-line reply goes on.
  } else {
    Fail("Folder change not recognized");
  }
}

void TFTPSection::StopWithMessage(int text) {
  Job.StopWithMessage(text, text == kFileMissingText);
}

// --- Data connection set-up ------------------------------------------------------------

void TFTPSection::OpenDataConnection() {
  // PASV and PORT carry IPv4 addresses only; over IPv6 their extended forms stand in. An
  // IPv4 server is never asked for those, which some of them refuse.
  const bool extended = IsIPv6Address(Socket->RemoteAddress());
  if (Passive()) {
    SendCommand(extended ? "EPSV" : "PASV");
    return;
  }
  if (!ListenForData()) {
    Fail("No port to listen on for the data connection");
    return;
  }
  if (extended) {
    const std::string argument = ExtendedPortArgument(Socket->LocalAddress(), DataServer->Port());
    if (argument.empty()) {
      Fail("No IPv6 address of the control connection for EPRT");
      return;
    }
    SendCommand("EPRT " + argument);
    return;
  }
  const std::string argument = PortArgument(Socket->LocalAddress(), DataServer->Port());
  if (argument.empty()) {
    Fail("No IPv4 address of the control connection for PORT");
    return;
  }
  SendCommand("PORT " + argument);
}

bool TFTPSection::ListenForData() {
  RetireDataSockets();
  DataServer = Platform().CreateServerSocket();
  DataServer->OnClientConnect = [this](TClientSocket& client) {
    Event([this, &client] { ListenerConnect(client); });
  };
  DataServer->OnClientRead = [this](TClientSocket& client) {
    Event([this, &client] {
      if (&client == dataPeer_) DataRead(client);
    });
  };
  DataServer->OnClientDisconnect = [this](TClientSocket& client) {
    Event([this, &client] {
      if (&client != dataPeer_) return;
      dataPeer_ = nullptr;
      DataClosed();
    });
  };
  DataServer->OnClientError = [this](TClientSocket& client, TSocketErrorEvent, int& code) {
    if (!Attached() || &client != dataPeer_) {
      code = 0;
      return;
    }
    ListenerError(client, code);
  };

  std::uniform_int_distribution<int> ports(1500, 65534);
  for (int attempt = 0; attempt < 3; ++attempt) {
    int port = ports(random_);
    while (port == LastDataPort)
      port = ports(random_);
    LastDataPort = port;
    DataServer->SetPort(port);
    try {
      DataServer->Activate();
      return true;
    } catch (const std::exception& error) {
      Log("Cannot listen on port " + std::to_string(port) + ": " + error.what() + ". SID=" + Sid());
    }
  }
  return false;
}

bool TFTPSection::ActivateListener() {
  if (!DataServer) return false;
  if (DataServer->Active()) return true;
  try {
    DataServer->Activate();
    return true;
  } catch (const std::exception& error) {
    Log("Cannot listen on port " + std::to_string(DataServer->Port()) + ": " + error.what() +
        ". SID=" + Sid());
    return false;
  }
}

void TFTPSection::OnPort(const std::string& text) {
  RestProbe = false;
  if (IsReply(text, "200")) {
    if (SID == 0 && !Job.ListingDone) {
      SendList("LIST -la ");
    } else if (ResumeOK) {
      SendCommand("REST " + std::to_string(Job.Ranges[FTAIndex].Position));
    } else {
      StartTransfer();
    }
  } else if (!Contains(text, "200-")) {
    Fail(LastVerb + " refused");
  }
}

void TFTPSection::OnEpsv(const std::string& text) {
  RestProbe = false;
  if (IsReply(text, "229")) {
    const std::optional<int> port = ParseExtendedPassiveReply(text);
    if (!port) {
      Fail("Extended passive port not understood");
      return;
    }
    // The reply names no host: the data connection goes to the control connection's peer.
    ConnectData(TPassiveAddress{Socket->RemoteAddress(), *port});
  } else if (!Contains(text, "229-")) {
    Fail("EPSV refused");
  }
}

void TFTPSection::OnPasv(const std::string& text) {
  RestProbe = false;
  if (IsReply(text, "227")) {
    const std::optional<TPassiveAddress> address = ParsePassiveReply(text);
    if (!address) {
      Fail("Passive address not understood");
      return;
    }
    ConnectData(*address);
  } else if (!Contains(text, "227-")) {
    Fail("PASV refused");
  }
}

void TFTPSection::ConnectData(const TPassiveAddress& named) {
  // Only the server itself is a data peer: a reply naming another host would aim this
  // program at it.
  const std::string server = Socket->RemoteAddress();
  if (server.empty()) {
    Fail("No address of the control connection for the data connection");
    return;
  }
  if (server != named.Host)
    Log("The server named " + named.Host + " for the data connection; connecting to " + server +
        " instead. SID=" + Sid());
  RetireDataSockets();
  dataHost_ = server;
  dataPort_ = named.Port;
  transferBytes_ = 0;
  DataClient = Platform().CreateClientSocket();
  DataClient->OnConnecting = [this] { Event([this] { DataConnecting(); }); };
  DataClient->OnConnect = [this] { Event([this] { DataConnected(); }); };
  DataClient->OnRead = [this] {
    Event([this] {
      if (DataClient) DataRead(*DataClient);
    });
  };
  DataClient->OnDisconnect = [this] { Event([this] { DataClosed(); }); };
  DataClient->OnError = [this](TSocketErrorEvent, int& code) {
    if (!Attached()) {
      code = 0;
      return;
    }
    CloseAll(false);
    Job.NoReplyYet = false;
    Log("D. socket ERROR: " + std::to_string(code) + ". " + dataHost_ + ":" +
        std::to_string(dataPort_) + ". SID=" + Sid());
    code = 0;
    ScheduleRetry();
  };
  DataClient->SetHost(dataHost_);
  DataClient->SetPort(dataPort_);
  try {
    DataClient->Open();
  } catch (const std::exception& error) {
    Log("Error D. connection. SID=" + Sid() + ". ErrorMessage=" + error.what());
    CloseAll(true);
  }
}

void TFTPSection::DataConnecting() {
  Log("D. socket connecting to: " + dataHost_ + ":" + std::to_string(dataPort_) + ". SID=" + Sid());
}

void TFTPSection::DataConnected() {
  Log("D. socket connected to: " + dataHost_ + ":" + std::to_string(dataPort_) + ". SID=" + Sid());
  try {
    if (SID != 0 || Job.ListingDone) {
      if (ResumeOK)
        SendCommand("REST " + std::to_string(Job.Ranges[FTAIndex].Position));
      else
        StartTransfer();
    } else {
      SendList("LIST -la ");
    }
  } catch (...) {
    CloseAll(false);
  }
}

void TFTPSection::SendList(const std::string& command) {
  ListPending = true;
  Retrieving = false;
  if (!Passive() && !ActivateListener()) {
    Fail("No listening socket for the listing");
    return;
  }
  ListReplySeen = false;
  transferBytes_ = 0;
  SendCommand(command + FileName());
}

void TFTPSection::StartTransfer() {
  ListPending = false;
  if (!Passive() && !ActivateListener()) {
    Fail("No listening socket for the transfer");
    return;
  }
  Retrieving = true;
  transferBytes_ = 0;
  transferReply_ = TTransferReply::None;
  awaitingTransferReply_ = false;
  SendCommand("RETR " + FileName());
}

void TFTPSection::ListenerConnect(TClientSocket& client) {
  const int port = DataServer ? DataServer->Port() : 0;
  Log("D. client connected to port: " + std::to_string(port) + ". SID=" + Sid());
  const std::string server = Socket->RemoteAddress();
  if (client.RemoteAddress() != server) {
    // Data only from the server this section talks to; anybody else could feed the file.
    Log("D. connection from " + client.RemoteAddress() + " closed: not the server " + server +
        ". SID=" + Sid());
    client.Close();
    return;
  }
  if (dataPeer_ != nullptr) {
    // One data connection per transfer.
    client.Close();
    return;
  }
  dataPeer_ = &client;
  transferBytes_ = 0;
}

void TFTPSection::ListenerError(TClientSocket& client, int& code) {
  const int port = DataServer ? DataServer->Port() : 0;
  dataPeer_ = nullptr;
  CloseAll(false);
  Log("D. Client connected to port " + std::to_string(port) + " socket error. SID=" + Sid());
  Job.NoReplyYet = false;
  code = 0;
}

// --- Listing and transfer --------------------------------------------------------------

void TFTPSection::OnList(const std::string& text) {
  if (IsReply(text, "150") && !Contains(text, "226 ")) {
    // The listing comes.
  } else if (IsReply(text, "125")) {
    // The listing comes.
  } else if (IsReply(text, "226") || IsReply(text, "250")) {
    if (ListPending) {
      ListReplySeen = true;  // the data handler goes on
    } else if (!listingSizeKnown_) {
      // The listing came first and told no size: the server is asked for it.
      SendCommand("SIZE " + FileName());
    } else {
      ContinueAfterFolder();
    }
  } else if ((IsReply(text, "500") || IsReply(text, "501") || IsReply(text, "502")) &&
             Contains(LastCommand, "LIST -la")) {
    // The server knows no options.
    SendList("LIST ");
  } else if (IsReply(text, "550")) {
    StopWithMessage(kFileMissingText);
  } else if (Contains(text, "0-") || Contains(text, "125-") || Contains(text, "226-")) {
    // A multi-line reply goes on.
  } else {
    Fail("Listing reply not recognized");
  }
}

void TFTPSection::OnRetr(const std::string& text) {
  if (IsReply(text, "150") || IsReply(text, "125")) {
    if (SID == 0 && RestOffset == 0) Job.CheckSize(SID, text, true);
    if (Gone()) return;
    Job.AwaitFirstData(SID);
    Job.SetSubState(dssReceiving, SID);
  } else if (Contains(text, "226 ") || Contains(text, "250 ")) {
    TransferSucceeded();
  } else if (IsReply(text, "550")) {
    StopWithMessage(kFileMissingText);
  } else if (Contains(text, "0-") || Contains(text, "125-") || Contains(text, "226-")) {
    // A multi-line reply goes on.
  } else {
    TransferFailed();
    Retrieving = false;
    Fail("Transfer refused");
  }
}

void TFTPSection::TransferSucceeded() {
  if (!awaitingTransferReply_) {
    // The end of the data connection decides, with this reply known.
    transferReply_ = TTransferReply::Succeeded;
    return;
  }
  awaitingTransferReply_ = false;
  RangeComplete();
}

void TFTPSection::TransferFailed() {
  transferReply_ = TTransferReply::Failed;
  if (!awaitingTransferReply_) return;
  // The data ended early (a 426 or 451): what came is kept, the rest is fetched again.
  awaitingTransferReply_ = false;
  Log("Section NOT complete. SID=" + Sid());
  Job.BackOffRange(FTAIndex);
}

void TFTPSection::DataRead(TClientSocket& connection) {
  Job.NoReplyYet = false;
  if (ListPending) {
    ReadListing(connection);
  } else if (Retrieving && LastVerb != "ABOR") {
    ReadFileData(connection);
  } else {
    connection.ReceiveText();  // nothing more is wanted from this connection
  }
}

void TFTPSection::ReadListing(TClientSocket& connection) {
  ListPending = false;
  Job.ListingDone = true;
  const std::string text = connection.ReceiveText();
  Log("-d" + Sid() + "> " + Masked(WithoutLineEnd(text)));
  const bool sizeKnown = Job.CheckSize(SID, text, false);
  listingSizeKnown_ = sizeKnown;
  if (Gone() || Job.RestartPending) return;
  CommandState = 0;
  if (!Passive()) CloseDataConnection();
  if (ListReplySeen) {
    if (sizeKnown) {
      if (Passive()) CloseDataConnection();
      ContinueAfterFolder();
    } else {
      SendCommand("SIZE " + FileName());
    }
  } else if (Contains(text, "o such file")) {
    LastVerb = "LIST";
    Dispatch("550 ");
  }
}

void TFTPSection::ReadFileData(TClientSocket& connection) {
  const std::string text = connection.ReceiveText();
  GotData = true;
  transferBytes_ += static_cast<std::int64_t>(text.size());
  // Bytes beyond the range belong to other ranges, or to no file at all.
  std::string_view bytes = text;
  const TSectionRange& range = Job.Ranges[FTAIndex];
  if (range.EndPos > 0 && range.EndPos != kOpenEnd) {
    const std::int64_t room =
        std::max<std::int64_t>(static_cast<std::int64_t>(range.EndPos) - range.Position, 0);
    bytes = bytes.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(
                                room, static_cast<std::int64_t>(text.size()))));
  }
  const bool complete = Job.WriteData(FTAIndex, bytes, UseProxy);
  if (Gone() || !complete) return;
  FinishRange();
}

void TFTPSection::FinishRange() {
  CloseDataConnection();
  SendCommand("ABOR");
  // The range is reported complete while the transfer still counts as running.
  DataClosed();
  Retrieving = false;
}

void TFTPSection::CloseDataConnection() {
  // Closed without its own disconnect event: the caller decides what the end means.
  if (dataPeer_ != nullptr) {
    TClientSocket* peer = dataPeer_;
    dataPeer_ = nullptr;
    peer->Close();
  }
  if (DataClient) {
    DataClient->ClearHandlers();
    DataClient->Close();
    retiredClients_.push_back(std::move(DataClient));
  }
}

void TFTPSection::RangeComplete() {
  TSectionRange& range = Job.Ranges[FTAIndex];
  Log("Section complete. SID=" + Sid());
  range.EndPos = range.Position;
  Job.CheckComplete(FTAIndex);
  Job.QueueSectionDelete(SID);
}

void TFTPSection::RangeNotComplete() {
  Log("Section NOT complete. SID=" + Sid());
  Job.BackOffRange(FTAIndex);
  ScheduleRetry();
}

void TFTPSection::DataClosed() {
  if (Passive())
    Log("D. socket DISconnected from: " + dataHost_ + ":" + std::to_string(dataPort_));
  else
    Log("D. client DISconnected from port: " + std::to_string(LastDataPort) + ". SID=" + Sid());

  if (DeleteRequested) {
    Job.QueueSectionDelete(SID);
  } else if (Retrieving) {
    const TSectionRange& range = Job.Ranges[FTAIndex];
    // A file known to have no byte at all is whole when its transfer closes empty.
    const bool emptyFileSent = Job.KnownEmpty && transferBytes_ == 0 && range.Position == 0;
    if (emptyFileSent || range.Position == range.EndPos) {
      RangeComplete();
    } else if (range.EndPos == kOpenEnd && transferBytes_ > 0) {
      // Of a file of unknown size, the close of its data says nothing: a server that broke
      // off closes too, and then answers 426 or 451. Only the transfer's success counts.
      if (transferReply_ == TTransferReply::Succeeded) {
        RangeComplete();
      } else if (transferReply_ == TTransferReply::None) {
        awaitingTransferReply_ = true;
        Log("D. data ended; waiting for the transfer's reply. SID=" + Sid());
      } else {
        RangeNotComplete();
      }
    } else {
      RangeNotComplete();
    }
  } else if (ListPending) {
    // An empty listing: the next connection goes straight to the transfer.
    Job.ListingDone = true;
    SendCommand("QUIT");
    ScheduleRetry();
  } else if (CommandState == kCommandOutstanding) {
    ScheduleRetry();
  }
}
