#include <algorithm>
#include <exception>
#include <utility>

#include "base/Platform.h"
#include "engine/FTPDownloadJob.h"
#include "engine/FTPReply.h"
#include "engine/FTPSection.h"

// The section's data connection: opened passively (to the server) or actively (the server
// connects to a listening socket), it brings the listing or the range's bytes, and its end
// decides with the transfer's reply whether the range is complete.

template <typename THandler>
void TFTPSection::Event(THandler handler) {
  if (!Attached()) {
    Detach();
    return;
  }
  handler();
}

// --- Set-up ----------------------------------------------------------------------------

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

// --- Receiving -------------------------------------------------------------------------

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
  } else if (ReplyContains(text, "o such file")) {
    LastVerb = "LIST";
    Dispatch("550 ");
  }
}

void TFTPSection::ReadFileData(TClientSocket& connection) {
  const std::string text = Job.ReadLimits().Read(connection, static_cast<TDownloadSection*>(this),
                                                 [this] { ResumeDataRead(); });
  if (text.empty()) return;
  GotData = true;
  if (transferBytes_ == 0 && nextRangeAsked_ != 0) {
    Job.NoteNextRangeSetUp((Platform().Now() - nextRangeAsked_) * kSecondsPerDay);
    nextRangeAsked_ = 0;
  }
  transferBytes_ += static_cast<std::int64_t>(text.size());
  std::string_view rest = text;
  while (!rest.empty()) {
    // Bytes beyond the range belong to other ranges, or to no file at all, unless the range
    // grows over the next one as it finishes (ReadOnIntoIdleRange): then they are its own.
    std::string_view bytes = rest;
    const TSectionRange& range = Job.Ranges[FTAIndex];
    if (range.EndPos > 0 && range.EndPos != kOpenEnd) {
      const std::int64_t room =
          std::max<std::int64_t>(static_cast<std::int64_t>(range.EndPos) - range.Position, 0);
      bytes = bytes.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(
                                  room, static_cast<std::int64_t>(rest.size()))));
    }
    const bool complete = Job.WriteData(FTAIndex, bytes, UseProxy);
    if (Gone()) return;
    if (complete) {
      FinishRange();
      return;
    }
    if (bytes.empty() || Job.State != dsDownloading) return;
    rest.remove_prefix(bytes.size());
  }
}

void TFTPSection::ResumeDataRead() {
  // A refill of the speed limit's bucket: the bytes held back in the socket are due.
  if (!Attached()) return;
  TClientSocket* connection = DataClient ? DataClient.get() : dataPeer_;
  if (connection != nullptr && connection->IsConnected() && connection->ReceiveLength() > 0)
    DataRead(*connection);
}

void TFTPSection::FinishRange() {
  CloseDataConnection();
  SendCommand("ABOR");
  // The range is reported complete while the transfer still counts as running.
  DataClosed();
  Retrieving = false;
}

void TFTPSection::TransferSucceeded() {
  // Without a range waiting for it, the end of the data connection decides, with this reply
  // known.
  transferReply_ = TTransferReply::Succeeded;
  if (!awaitingTransferReply_) return;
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

void TFTPSection::RangeComplete() {
  TSectionRange& range = Job.Ranges[FTAIndex];
  Log("Section complete. SID=" + Sid());
  range.EndPos = range.Position;
  Job.CheckComplete(FTAIndex);
  if (!GoOnWithNextRange()) Job.QueueSectionDelete(SID);
}

bool TFTPSection::GoOnWithNextRange() {
  if (Gone() || !ResumeOK || ListPending || !Socket->IsConnected()) return false;
  if (Job.PlanNextRange(SID) < 0) return false;
  Retrieving = false;
  awaitingTransferReply_ = false;
  transferReply_ = TTransferReply::None;
  transferBytes_ = 0;
  // The last data socket may be the one whose event runs now: it is freed on the next pass.
  Job.DeferSocketFree(SID);
  nextRangeAsked_ = Platform().Now();
  // How many replies the ended transfer and its abort still bring differs from server to
  // server; the reply to this "NOOP" comes after all of them. The next data connection is
  // asked for then, from a reply: this may be an event of the last data connection, whose
  // sockets must not be replaced inside it.
  SendCommand("NOOP");
  skippingToNoopReply_ = true;
  skippedMultiLine_.clear();
  return true;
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

// --- Closing ---------------------------------------------------------------------------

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
