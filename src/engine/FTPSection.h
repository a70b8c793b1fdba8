#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/ClientSocket.h"
#include "base/ServerSocket.h"
#include "engine/DownloadJob.h"
#include "engine/FTPReply.h"
#include "engine/ProxySettings.h"
#include "engine/URL.h"

class TFTPDownloadJob;

// The address as messages show it: a login in it appears as "*******".
std::string DisplayAddress(const TURL& address);

// One FTP control connection of a job, with a data connection per transfer, that fetches one
// range of the file: it logs in, probes whether the server resumes, finds the file (the job's
// first section also lists it for its size), opens the data connection passively or actively
// and writes what arrives into the partial file. A failed attempt closes everything and
// connects again after the settings' pause. Over an IPv6 control connection the data
// connection is set up with EPSV or EPRT instead of PASV or PORT.
//
// Its members are defined by role: life, the job's operations and the control connection's
// events in FTPSection.cpp, the command dialogue in FTPCommandDialogue.cpp, the data
// connection in FTPDataChannel.cpp.
class TFTPSection : public TDownloadSection {
 public:
  explicit TFTPSection(TFTPDownloadJob& job);
  ~TFTPSection() override;
  TFTPSection(const TFTPSection&) = delete;
  TFTPSection& operator=(const TFTPSection&) = delete;

  // `proxy` is copied; null (or one without a usable server) means a direct connection.
  void SetParams(int sid, const TURL& address, const TProxySettings* proxy, int ftaIndex);

  void Connect() override;
  bool IsActive() const override;
  void RequestDelete() override;
  void RetryTick() override;
  // A data connection still bringing the file counts as well: the control connection may
  // have gone first.
  bool Waiting() const override {
    return RetryCountdown > 0 || DeleteRequested || (DataClient && DataClient->IsOpen());
  }
  void ReconnectNow() override;
  void DropConnection() override { CloseAll(true); }
  // A section that logged in ahead of its range (FTAIndex -1) has been given one: once its
  // login and probe are through, it changes to the file's folder and asks for the data.
  void RangeGiven();
  bool ReadsPastItsEnd() const override { return true; }

  // Closes the data and control connections. Sockets are freed at once with freeSockets;
  // otherwise (inside one of their own events) the job frees them on its next retry pass.
  void CloseAll(bool freeSockets);
  // Frees data sockets that were closed earlier.
  void FreeDataSockets();

  // The command as the log shows it: the argument of "USER" and "PASS" hidden.
  static std::string LoggedCommand(std::string_view command);

  // The file name (after the last "/" of the path) and its folder ("/" when none).
  std::string FileName() const;
  std::string Folder() const;

  // Fields, in the order of the section's data model (SID, FTAIndex and GotData are the
  // base's).
  TFTPDownloadJob& Job;  // not owned
  std::unique_ptr<TClientSocket> Socket;
  std::unique_ptr<TClientSocket> DataClient;
  std::unique_ptr<TServerSocket> DataServer;
  std::string LastVerb;
  std::string LastCommand;
  std::int64_t RestOffset = 0;
  bool RestProbe = false;
  bool ListPending = false;
  bool UseProxy = false;
  bool ResumeOK = false;
  bool ListReplySeen = false;
  std::int32_t RetryCountdown = 0;
  std::int32_t CommandState = 0;  // kCommandOutstanding while a reply is awaited
  // A copy of the job's address: the job may replace its own while this section closes.
  TURL Address{""};
  std::optional<TProxySettings> Proxy;
  std::int32_t ReceivedLength = 0;
  bool Retrieving = false;
  std::int32_t LastDataPort = 0;
  bool MultiLineGreeting = false;
  bool DeleteRequested = false;

  static constexpr std::int32_t kCommandOutstanding = 666;
  // Replies longer than this (since the last command) are no replies this dialogue knows.
  static constexpr std::size_t kMaxReplySize = 64 * 1024;

 private:
  // --- Control connection ---
  void ControlConnecting();
  void ControlConnected();
  void ControlRead();
  void ControlDisconnected();
  void ControlError(int& code);

  void SendCommand(const std::string& command);
  void HandleReply(const std::string& text);
  void Dispatch(const std::string& text);
  void Fail(const std::string& reason);

  void OnGreeting(const std::string& text);
  void OnUser(const std::string& text);
  void OnPass(const std::string& text);
  void OnSyst(const std::string& text);
  void OnType(const std::string& text);
  void OnRest(const std::string& text);
  void OnSize(const std::string& text);
  void OnCwd(const std::string& text);
  void OnPort(const std::string& text);
  void OnPasv(const std::string& text);
  void OnEpsv(const std::string& text);
  void OnList(const std::string& text);
  void OnRetr(const std::string& text);

  void LoginRefused(const std::string& text);
  void ResumeNotSupported();
  void SendFolderChange();
  void OpenDataConnection();
  void StartTransfer();
  void SendList(const std::string& command);
  void ContinueAfterFolder();
  void StopWithMessage(int text);

  // --- Data connection ---
  bool ListenForData();
  bool ActivateListener();
  void ConnectData(const TPassiveAddress& named);
  void DataConnecting();
  void DataConnected();
  void DataRead(TClientSocket& connection);
  void DataClosed();
  void ListenerConnect(TClientSocket& client);
  void ListenerError(TClientSocket& client, int& code);
  void ReadListing(TClientSocket& connection);
  void ReadFileData(TClientSocket& connection);
  void ResumeDataRead();
  void FinishRange();
  void RangeComplete();
  void RangeNotComplete();
  // The transfer's reply on the control connection: its success ends an open range.
  void TransferSucceeded();
  void TransferFailed();
  // A range done, the logged-in connection takes the next one the job plans: a new section
  // would log in again, which costs more than the data connection this one needs. False
  // when it has none to take and goes.
  bool GoOnWithNextRange();
  // The replies that end the last transfer (to "RETR" and "ABOR") arrive before the next
  // range is asked for; they mean nothing to it. The reply to "NOOP" ends them.
  void SkipEndedTransferReplies(const std::string& text);
  void CloseDataConnection();
  void RetireDataSockets();

  void ScheduleRetry();
  bool Passive() const { return passive_; }
  std::string AnonymousPassword() const;
  std::string Masked(std::string_view text) const;
  void Log(const std::string& line) const;
  std::string Sid() const { return std::to_string(SID); }

  // A section the job has let go of may still hear from its sockets until it is freed.
  bool Attached() const;
  // The dialogue must not go on: the section is leaving, or the job stopped.
  bool Gone() const;
  void Detach();
  template <typename THandler>
  void Event(THandler handler);

  bool passive_ = false;            // the setting when the connection was made
  std::string replyBuffer_;         // a reply line not yet complete
  std::size_t replyBytes_ = 0;      // reply bytes since the last command
  bool listingSizeKnown_ = true;    // the listing gave a usable size
  bool sizeAsked_ = false;          // the first section asked SIZE in place of a listing
  std::int64_t transferBytes_ = 0;  // bytes received on the current data connection
  // What the reply to "RETR" said of the transfer so far.
  enum class TTransferReply { None, Succeeded, Failed };
  TTransferReply transferReply_ = TTransferReply::None;
  // The data of an open range ended; only the transfer's success reply makes it complete.
  bool awaitingTransferReply_ = false;
  bool awaitingRange_ = false;  // logged in ahead and probed, no range given yet
  // The replies of the ended transfer are passed over up to the "NOOP" sent after them.
  bool skippingToNoopReply_ = false;
  std::string skippedMultiLine_;  // the code of a multi-line reply being skipped
  // When the current range's data connection was asked for on a connection already logged
  // in (0 for a range that came with a new login).
  TDateTime nextRangeAsked_ = 0;
  std::string dataHost_;  // where the passive data connection goes
  int dataPort_ = 0;
  TClientSocket* dataPeer_ = nullptr;  // the accepted data connection (owned by DataServer)
  // Data sockets closed but not yet freed: their own events may still be running.
  std::vector<std::unique_ptr<TClientSocket>> retiredClients_;
  std::vector<std::unique_ptr<TServerSocket>> retiredServers_;
  std::mt19937 random_;
};
