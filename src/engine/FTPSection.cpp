#include "engine/FTPSection.h"

#include <utility>

#include "base/Platform.h"
#include "engine/FTPDownloadJob.h"
#include "engine/FTPReply.h"
#include "engine/SectionConnection.h"

// The section's life, what the job asks of it, and the events of its control connection.
// The command dialogue is in FTPCommandDialogue.cpp, the data connection in
// FTPDataChannel.cpp.

namespace {

// Logins shorter than this are not looked for in server texts: hiding every single letter
// would make the log unreadable, and such a name hides nothing.
constexpr std::size_t kMinMaskedLength = 3;

constexpr TConnectionNames kConnectionNames{
    .Start = "C. connection", .Error = "C. connection", .Socket = "C. socket"};

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  std::size_t at = text.find(what);
  while (at != std::string::npos) {
    text.replace(at, what.size(), with);
    at = text.find(what, at + with.size());
  }
}

}  // namespace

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
  Job.ReadLimits().Forget(static_cast<TDownloadSection*>(this));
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
  sizeAsked_ = false;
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
  skippingToNoopReply_ = false;
  skippedMultiLine_.clear();
  nextRangeAsked_ = 0;
  awaitingRange_ = false;
  passive_ = Job.PassiveMode();

  CloseEarlierSocket(*Socket, Job, SID, kConnectionNames);
  // The old data sockets belong to the old dialogue; their events mean nothing now.
  RetireDataSockets();
  retiredClients_.clear();
  retiredServers_.clear();

  const std::string host = UseProxy ? Proxy->Server : Address.Host;
  const int port = UseProxy ? static_cast<int>(Proxy->Port) : Address.Port;
  if (!OpenSectionSocket(*Socket, Job, SID, kConnectionNames, {host, SocketHost(host), port}))
    ScheduleRetry();
}

void TFTPSection::ReconnectNow() {
  if (DeleteRequested) return;
  // The old dialogue's end schedules a retry; the new dialogue replaces it, or a retry
  // would later drop the new one.
  CloseAll(true);
  RetryCountdown = 0;
  Connect();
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
  if (!RetryDue(RetryCountdown)) return;
  try {
    Connect();
  } catch (...) {
    // The next attempt is the job's business; a failing one must not stop the others.
  }
}

void TFTPSection::ScheduleRetry() {
  RetryCountdown = RetryCountdownAfterFailure(Job, SID, Job.AttemptPause());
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
