// Whatever an FTP server does, in whatever order: a real FTP job and its section take replies,
// listings, file bytes, closes, errors and timer passes on a minimal platform whose sockets
// the fuzzer plays. Nothing may crash or overflow, the section table must stay a table a job
// can go on with, no command may carry a line break of its own, the log never shows the
// login, and the reply readers keep their promises.
//
// Input: byte 0 chooses settings; the rest is a script of steps separated by 0xFF, each a
// letter saying what happens and the bytes that come with it:
//   c reply on the control connection    d bytes on the data connection
//   o the data connection opens          x the server closes the data connection
//   k the server closes the control one  e the control connection fails
//   f the data connection fails          t a second passes (timer passes)
//   n the control connection (re)opens

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/HeadlessMainWindow.h"
#include "base/Platform.h"
#include "downloads/ProgramOptions.h"
#include "engine/FTPDownloadJob.h"
#include "engine/FTPSection.h"
#include "engine/JobOwner.h"
#include "engine/URL.h"

namespace {

// Used only when flag bit 8 is set, to put a login into the address; the end of each run checks
// that the password never reaches the job's log.
constexpr std::string_view kUser = "fuzzuser";
constexpr std::string_view kPassword = "Fz-Pw-8812";

// Keeps its interval and enabled flag but never fires. Time passes only when Play runs a 't' step
// and calls OnTimer itself, so the fuzzer decides every timer pass.
class TInertTimer : public TTimer {
 public:
  void SetInterval(int milliseconds) override { interval_ = milliseconds; }
  int Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  bool Enabled() const override { return enabled_; }

 private:
  int interval_ = 0;
  bool enabled_ = false;
};

// A socket whose peer is the fuzzer.
class TPlayedSocket : public TClientSocket {
 public:
  void SetHost(const std::string& host) override { host_ = host; }
  void SetPort(int port) override { port_ = port; }
  std::string Host() const override { return host_; }
  int Port() const override { return port_; }
  // Open only marks the socket open. Nothing connects until the script plays 'n' or 'o', which
  // calls Connected, so the job can be left waiting for a connection.
  void Open() override {
    open_ = true;
    connected_ = false;
  }
  // A second Close on a closed socket does nothing, so OnDisconnect fires once. The handler is
  // copied before the call because it may free this socket.
  void Close() override {
    if (!open_) return;
    Shut();
    if (OnDisconnect) {
      const auto call = OnDisconnect;
      call();
    }
  }
  bool IsOpen() const override { return open_; }
  bool IsConnected() const override { return connected_; }
  // Returns -1 before Connected. Otherwise the bytes go to Sent, which Play moves out after each
  // step for CheckCommands.
  int SendText(std::string_view text) override {
    if (!connected_) return -1;
    Sent.append(text);
    return static_cast<int>(text.size());
  }
  int ReceiveLength() const override { return static_cast<int>(pending_.size()); }
  std::string ReceiveText() override { return std::move(pending_); }
  // Takes at most limit bytes and leaves the rest for the next read: with 10 bytes pending and a
  // limit of 4, it returns 4 and keeps 6.
  std::string ReceiveUpTo(std::size_t limit) override {
    std::string taken = pending_.substr(0, limit);
    pending_.erase(0, taken.size());
    return taken;
  }
  // The played replies are plain: a TLS start succeeds at once.
  void SetTLSCapable(bool) override {}
  // No handshake takes place: the socket is marked secure and OnSecure runs at once, inside the
  // call.
  void StartTLS(const std::string&, const std::string&) override {
    secure_ = true;
    if (OnSecure) OnSecure();
  }
  bool IsSecure() const override { return secure_; }
  TTLSFailure TLSFailure() const override { return TTLSFailure::None; }
  std::string TLSFailureText() const override { return {}; }
  // The addresses are fixed values, and they are empty while the socket is not connected.
  std::string LocalAddress() const override { return connected_ ? "10.0.0.5" : ""; }
  int LocalPort() const override { return 50000; }
  std::string RemoteAddress() const override { return connected_ ? "127.0.0.1" : ""; }
  int RemotePort() const override { return 21; }

  // What the fuzzer plays; the handlers are copied first, since they may free this socket.
  void Connected() {
    // Ignores a socket that is closed or already connected, so repeated 'n' or 'o' steps cannot
    // run the handlers again. OnConnect runs only if OnConnecting left the socket open.
    if (!open_ || connected_) return;
    connected_ = true;
    if (OnConnecting) {
      const auto call = OnConnecting;
      call();
    }
    if (open_ && OnConnect) {
      const auto call = OnConnect;
      call();
    }
  }
  // Bytes played before the connection opens are dropped. Arrive replaces the pending bytes rather
  // than adding to them, so each step is one read.
  void Arrive(std::string_view bytes) {
    if (!connected_) return;
    pending_.assign(bytes);
    if (OnRead) {
      const auto call = OnRead;
      call();
    }
  }
  // A close by the peer takes the same path as a local Close and fires OnDisconnect.
  void PeerClose() { Close(); }
  // Shuts the socket before reporting, so the error handler sees a closed socket. The code is
  // passed by reference, as the handler's signature takes it.
  void Fail() {
    if (!open_) return;
    Shut();
    int code = 10054;
    if (OnError) {
      const auto call = OnError;
      call(TSocketErrorEvent::General, code);
    }
  }

  // Everything sent since Play last collected it.
  std::string Sent;

 private:
  // Clears the pending bytes so that nothing received before the close can be read afterwards.
  void Shut() {
    open_ = false;
    connected_ = false;
    pending_.clear();
  }

  std::string host_;
  int port_ = 0;
  bool open_ = false;
  bool secure_ = false;
  bool connected_ = false;
  std::string pending_;
};

// A listening socket whose one remote client is the fuzzer.
class TPlayedServer : public TServerSocket {
 public:
  void SetPort(int port) override { port_ = port; }
  int Port() const override { return port_; }
  void Activate() override { active_ = true; }
  // The client's handlers are cleared before it is destroyed, so that its destruction cannot call
  // back through the server.
  void Deactivate() override {
    active_ = false;
    if (client_) client_->ClearHandlers();
    client_.reset();
  }
  bool Active() const override { return active_; }
  // An accepted client that has since closed no longer counts.
  int ActiveConnections() const override { return client_ && client_->IsOpen() ? 1 : 0; }

  // Returns null while the server is inactive. The client is opened and connected before its
  // handlers are set, so only OnClientConnect reports the connection.
  TPlayedSocket* Accept() {
    if (!active_) return nullptr;
    client_ = std::make_unique<TPlayedSocket>();
    TPlayedSocket* client = client_.get();
    client->Open();
    client->Connected();
    client->OnRead = [this, client] {
      if (OnClientRead) {
        const auto call = OnClientRead;
        call(*client);
      }
    };
    client->OnDisconnect = [this, client] {
      if (OnClientDisconnect) {
        const auto call = OnClientDisconnect;
        call(*client);
      }
    };
    client->OnError = [this, client](TSocketErrorEvent event, int& code) {
      if (OnClientError) {
        const auto call = OnClientError;
        call(*client, event, code);
      }
    };
    if (OnClientConnect) {
      const auto call = OnClientConnect;
      call(*client);
    }
    // Returns null if OnClientConnect replaced or dropped the client, so the caller never gets a
    // pointer to a freed socket.
    return client_.get() == client ? client : nullptr;
  }
  TPlayedSocket* Client() const { return client_.get(); }

 private:
  int port_ = 0;
  bool active_ = false;
  std::unique_ptr<TPlayedSocket> client_;
};

// Every read comes back empty and every write fails, so the options start from their defaults and
// nothing carries over between runs.
class TNoRegistry : public TRegistryStore {
 public:
  bool KeyExists(TRegistryRoot, std::string_view) override { return false; }
  bool CreateKey(TRegistryRoot, std::string_view) override { return false; }
  bool DeleteKey(TRegistryRoot, std::string_view) override { return false; }
  std::vector<std::string> SubKeys(TRegistryRoot, std::string_view) override { return {}; }
  std::vector<std::string> ValueNames(TRegistryRoot, std::string_view) override { return {}; }
  TRegistryValue ReadValue(TRegistryRoot, std::string_view, std::string_view) override {
    return {};
  }
  bool WriteValue(TRegistryRoot, std::string_view, std::string_view,
                  const TRegistryValue&) override {
    return false;
  }
  bool DeleteValue(TRegistryRoot, std::string_view, std::string_view) override { return false; }
};

// The clock is fixed, posted work is dropped, and dialling, launching programs and power-off all
// fail. The only thing the job can act on is the played sockets.
class TFuzzPlatform : public TPlatform {
 public:
  TDateTime Now() override { return 46000.5; }
  std::unique_ptr<TTimer> CreateTimer() override { return std::make_unique<TInertTimer>(); }
  // Nothing runs later: the run ends with its input.
  void Post(std::function<void()>) override {}
  std::unique_ptr<TClientSocket> CreateClientSocket() override {
    return std::make_unique<TPlayedSocket>();
  }
  std::unique_ptr<TServerSocket> CreateServerSocket() override {
    return std::make_unique<TPlayedServer>();
  }
  TRegistryStore& Registry() override { return store_; }
  std::int64_t FreeDiskSpace(const std::string&) override { return -1; }
  bool OpenDocument(const std::string&) override { return false; }
  bool StartProgram(const std::string&, const std::vector<std::string>&) override { return false; }
  bool ShowInFileManager(const std::string&) override { return false; }
  bool PowerOff(bool) override { return false; }
  bool InternetConnected() override { return true; }
  bool DialUpAvailable() override { return false; }
  std::vector<std::string> DialUpEntries() override { return {}; }
  std::vector<std::string> ActiveDialUpConnections() override { return {}; }
  bool Dial(const std::string&, const std::string&, const std::string&,
            std::function<void(const TDialUpProgress&)>) override {
    return false;
  }
  bool HangUp(const std::string&) override { return false; }
  // Counted rather than acted on. Any error reported here makes the run trap once its job has been
  // destroyed.
  void ReportUnhandledError(const std::string&) override { ++UnhandledErrors; }

  int UnhandledErrors = 0;

 private:
  TNoRegistry store_;
};

// A job owner that ignores every report. It gives back only the settings from the options and the
// target file name.
class TQuietEntry : public TJobOwner {
 public:
  TQuietEntry(TProgramOptions* options, std::string fileName)
      : options_(options), fileName_(std::move(fileName)) {}
  void SetState(TDownloadState, std::uint8_t, int) override {}
  void SetProgress(std::int64_t, std::int64_t, double, std::int64_t) override {}
  void AddLogLine(const std::string&) override {}
  void RefreshURL() override {}
  void Complete() override {}
  void EnsureFileName() override {}
  void SetServerFileName(const std::string&) override {}
  void SetSize(std::int64_t) override {}
  void SetResumeMode(std::uint8_t) override {}
  void ShowLoginDialog(const std::string&) override {}
  void RestartAfterDelay(const std::string&) override {}
  void ShowErrorMessage(const std::string&, int, const std::string&) override {}
  TJobSettings JobSettings() override { return options_->JobSettings(); }
  std::string RefererText() const override { return {}; }
  std::string LocalFileName() const override { return fileName_; }
  bool StartDialUp() override { return false; }

 private:
  TProgramOptions* options_;
  std::string fileName_;
};

// Each range's start and position must lie in [0, kLargestSize]. Its end must lie in that range or
// be kOpenEnd. The ordering StartPos <= Position <= EndPos is checked only when EndPos is above 0.
void CheckTable(const TDownloadJob& job) {
  for (const TSectionRange& r : job.Ranges) {
    for (const std::int64_t field : {r.StartPos, r.Position})
      if (field < 0 || field > kLargestSize) __builtin_trap();
    if (r.EndPos < 0 || (r.EndPos > kLargestSize && r.EndPos != kOpenEnd)) __builtin_trap();
    if (r.ViaProxy != 0 && r.ViaProxy != 1) __builtin_trap();
    if (r.EndPos > 0 && (r.StartPos > r.Position || r.Position > r.EndPos)) __builtin_trap();
  }
}

// Every command is one line: no CR or LF before its own CR LF.
void CheckCommands(std::string_view sent) {
  // A trailing piece without CR LF also traps. For example, "USER a\r\nPASS b\r\n" passes, while
  // "USER a\rX\r\n" traps.
  while (!sent.empty()) {
    const std::size_t end = sent.find("\r\n");
    if (end == std::string_view::npos) __builtin_trap();
    if (sent.substr(0, end).find_first_of("\r\n") != std::string_view::npos) __builtin_trap();
    sent.remove_prefix(end + 2);
  }
}

// Runs the reply parsers on each step's raw bytes, apart from the job, so they see inputs the job
// would never hand them.
void CheckReaders(std::string_view text) {
  const std::int64_t size = TFTPDownloadJob::ParseReplySize(text, false);
  const std::int64_t retrSize = TFTPDownloadJob::ParseReplySize(text, true);
  // Negative sizes come back as such, for the job to refuse; none wraps.
  for (const std::int64_t s : {size, retrSize})
    if (s < -TFTPDownloadJob::kUnreasonableSize) __builtin_trap();
  if (const auto address = ParsePassiveReply(text)) {
    if (address->Port < 1 || address->Port > 65535) __builtin_trap();
    // The address it gives is a dotted address its own PORT form can carry.
    if (PortArgument(address->Host, address->Port).empty()) __builtin_trap();
  }
  // The result is not used: IsReply only has to cope with the text's own first three bytes taken
  // as the code.
  if (text.size() >= 3) IsReply(text, text.substr(0, 3));
}

// One folder per process under the temporary directory, removed together with its contents when
// the object is destroyed.
class TScratchFolder {
 public:
  TScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("tvx-ftp-fuzz-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~TScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Both statics live for the whole process, so every run writes into the same folder.
const std::string& Folder() {
  static const TScratchFolder scratch;
  static const std::string folder = scratch.Path();
  return folder;
}

// Splits the script on 0xFF and keeps empty pieces: "cA\xFF\xFFt" gives "cA", "" and "t". A
// trailing 0xFF adds no empty piece at the end.
std::vector<std::string_view> Steps(std::string_view script) {
  std::vector<std::string_view> steps;
  while (!script.empty()) {
    const std::size_t end = script.find('\xFF');
    steps.push_back(script.substr(0, end));
    if (end == std::string_view::npos) break;
    script.remove_prefix(end + 1);
  }
  return steps;
}

// Null while no data connection exists, or while a listening data server has not yet accepted a
// client.
TPlayedSocket* DataSocket(TFTPSection& section) {
  if (section.DataClient) return static_cast<TPlayedSocket*>(section.DataClient.get());
  if (section.DataServer) return static_cast<TPlayedServer*>(section.DataServer.get())->Client();
  return nullptr;
}

// Drives only section 0. A 't' step, like an empty one, runs two passes of both timers even when
// no section exists.
void Play(TFTPDownloadJob& job, std::string_view step, std::string& sent) {
  TFTPSection* section = job.Section(0);
  const char what = step.empty() ? 't' : step.front();
  const std::string_view bytes = step.empty() ? step : step.substr(1);
  if (what == 't') {
    for (int pass = 0; pass < 2; ++pass) {
      job.RestartTimer->OnTimer();
      job.Timer->OnTimer();
    }
    return;
  }
  if (section == nullptr) return;
  auto* control = static_cast<TPlayedSocket*>(section->Socket.get());
  // The section may go inside any event; what it sent is kept first.
  const auto keep = [&] {
    if (job.Section(0) == section) {
      sent += control->Sent;
      control->Sent.clear();
    }
  };
  switch (what) {
    case 'n':
      control->Connected();
      break;
    case 'c':
      control->Arrive(bytes);
      break;
    case 'k':
      control->PeerClose();
      break;
    case 'e':
      control->Fail();
      break;
    case 'o':
      // Connects the data client that the job created, or has the listening data socket accept the
      // fuzzer as its client.
      if (section->DataClient)
        static_cast<TPlayedSocket*>(section->DataClient.get())->Connected();
      else if (section->DataServer)
        static_cast<TPlayedServer*>(section->DataServer.get())->Accept();
      break;
    case 'd':
    case 'x':
    case 'f':
      if (TPlayedSocket* data = DataSocket(*section)) {
        if (what == 'd')
          data->Arrive(bytes);
        else if (what == 'x')
          data->PeerClose();
        else
          data->Fail();
      }
      break;
    // Unknown letters change nothing, but the bytes sent so far are still collected.
    default:
      break;
  }
  keep();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view script(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string_view> steps = Steps(script);
  // The readers are checked on every step before the job runs.
  for (const std::string_view step : steps)
    CheckReaders(step.empty() ? step : step.substr(1));

  // The platform and the window are shared across all runs, so their messages are cleared at the
  // start of each run.
  static TFuzzPlatform platform;
  static THeadlessMainWindow window;
  SetPlatform(&platform);
  SetMainWindow(&window);
  window.Messages.clear();

  TProgramOptions options(nullptr, &platform.Registry());
  // Flag bits: bit 0 selects one or two sections, bit 1 sets AttemptPause, bit 2 selects passive
  // mode, bit 3 adds the login, and bit 4 passes 100 rather than 0 to SetParams.
  options.MaxNumberSections = 1 + (flags & 1);
  options.MinSectionSize = 10;
  options.MaxNumberRestartAttempt = 3;
  options.AttemptPause = (flags & 2) != 0 ? 1 : 0;
  options.UseFTPPASVMode = (flags & 4) != 0;
  options.AnonymousFTPPassword = "guest@fuzz.test";
  const std::string target = Folder() + "/target.bin";
  TQuietEntry entry(&options, target);
  std::string sent;
  {
    TFTPDownloadJob job(&entry);
    const std::string login =
        (flags & 8) != 0 ? std::string(kUser) + ":" + std::string(kPassword) + "@" : "";
    job.SetParams(TURL("ftp://" + login + "files.example/pub/dir/file.bin"), nullptr,
                  (flags & 16) != 0 ? 100 : 0, target);
    job.Start();
    job.Timer->OnTimer();
    job.Timer->OnTimer();
    // The section is looked for only after two timer passes. If none exists by then, every step
    // except 't' does nothing.
    if (TFTPSection* section = job.Section(0))
      static_cast<TPlayedSocket*>(section->Socket.get())->Connected();
    for (const std::string_view step : steps) {
      Play(job, step, sent);
      CheckTable(job);
    }
    // Three more timer passes after the script let the timers act on whatever state the script
    // left behind.
    for (int tick = 0; tick < 3; ++tick)
      Play(job, "t", sent);
    CheckTable(job);
    CheckCommands(sent);
    // The login's password never shows, whatever the server sends.
    if ((flags & 8) != 0 && job.LogText.find(kPassword) != std::string::npos) __builtin_trap();
    // The user name may appear in the log only if the script itself contains it, since a server
    // can echo back anything it was sent.
    if ((flags & 8) != 0 && job.LogText.find(kUser) != std::string::npos &&
        script.find(kUser) == std::string_view::npos)
      __builtin_trap();
  }
  if (platform.UnhandledErrors != 0) __builtin_trap();
  std::error_code ignored;
  // The partial file is removed so that the next run does not resume from this one's table.
  std::filesystem::remove(target + ".TVXf", ignored);
  return 0;
}
