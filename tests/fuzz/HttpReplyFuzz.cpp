// Whatever a server sends, split into reads wherever the network likes: a real HTTP job and
// its section take it on a minimal platform whose socket the fuzzer plays. Nothing may crash
// or overflow, the section table must stay a table a job can go on with, and the reply header
// and a chunked body must come out the same however the bytes were split.
//
// Input: byte 0 chooses settings, byte 1 seeds the read sizes, the rest is the server's reply.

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
#include "engine/HTTPDownloadJob.h"
#include "engine/HTTPSection.h"
#include "engine/JobOwner.h"
#include "engine/URL.h"

namespace {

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

// A socket whose peer is the fuzzer: it connects when told, and reads what it is handed.
class TPlayedSocket : public TClientSocket {
 public:
  void SetHost(const std::string& host) override { host_ = host; }
  void SetPort(int port) override { port_ = port; }
  std::string Host() const override { return host_; }
  int Port() const override { return port_; }
  void Open() override { open_ = true; }
  void Close() override {
    if (!open_) return;
    open_ = false;
    pending_.clear();
    if (OnDisconnect) OnDisconnect();
  }
  bool IsOpen() const override { return open_; }
  bool IsConnected() const override { return open_; }
  int SendText(std::string_view text) override {
    Sent.append(text);
    return static_cast<int>(text.size());
  }
  int ReceiveLength() const override { return static_cast<int>(pending_.size()); }
  std::string ReceiveText() override { return std::move(pending_); }
  std::string ReceiveUpTo(std::size_t limit) override {
    std::string taken = pending_.substr(0, limit);
    pending_.erase(0, taken.size());
    return taken;
  }
  // The played replies are plain: a TLS start succeeds at once.
  void SetTLSCapable(bool) override {}
  void StartTLS(const std::string&, const std::string&) override {
    secure_ = true;
    if (OnSecure) OnSecure();
  }
  bool IsSecure() const override { return secure_; }
  TTLSFailure TLSFailure() const override { return TTLSFailure::None; }
  std::string TLSFailureText() const override { return {}; }
  std::string LocalAddress() const override { return "127.0.0.1"; }
  int LocalPort() const override { return 50000; }
  std::string RemoteAddress() const override { return "127.0.0.1"; }
  int RemotePort() const override { return 80; }

  void Arrive(std::string_view bytes) {
    pending_.assign(bytes);
    if (OnRead) OnRead();
  }

  std::string Sent;

 private:
  std::string host_;
  int port_ = 0;
  bool open_ = false;
  bool secure_ = false;
  std::string pending_;
};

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

class TFuzzPlatform : public TPlatform {
 public:
  TDateTime Now() override { return 46000.5; }
  std::unique_ptr<TTimer> CreateTimer() override { return std::make_unique<TInertTimer>(); }
  // Nothing runs later: the run ends with its input.
  void Post(std::function<void()>) override {}
  std::unique_ptr<TClientSocket> CreateClientSocket() override {
    auto socket = std::make_unique<TPlayedSocket>();
    LastSocket = socket.get();
    return socket;
  }
  std::unique_ptr<TServerSocket> CreateServerSocket() override { return nullptr; }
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
  void ReportUnhandledError(const std::string&) override {}

  TPlayedSocket* LastSocket = nullptr;  // owned by its section

 private:
  TNoRegistry store_;
};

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

// Read sizes from 1 to 64 bytes, or larger, drawn from a small generator.
std::vector<std::string_view> Split(std::string_view bytes, std::uint8_t seed) {
  std::vector<std::string_view> pieces;
  std::uint32_t state = seed * 2654435761u + 1;
  while (!bytes.empty()) {
    state = state * 1103515245u + 12345u;
    const std::size_t length = (state >> 16) % 8 == 0 ? 4096 : 1 + (state >> 16) % 64;
    pieces.push_back(bytes.substr(0, length));
    bytes.remove_prefix(std::min(length, bytes.size()));
  }
  return pieces;
}

void CheckCollector(std::string_view reply, const std::vector<std::string_view>& pieces) {
  THttpHeaderCollector whole;
  THttpHeaderCollector split;
  const auto wholeStatus = whole.Add(reply);
  auto splitStatus = THttpHeaderCollector::TStatus::NeedMore;
  std::size_t used = 0;
  for (const std::string_view piece : pieces) {
    splitStatus = split.Add(piece);
    used += piece.size();
    if (splitStatus != THttpHeaderCollector::TStatus::NeedMore) break;
  }
  if (wholeStatus == THttpHeaderCollector::TStatus::Complete) {
    // The same header; the body as far as the split reads went.
    if (splitStatus != THttpHeaderCollector::TStatus::Complete) __builtin_trap();
    if (split.Header() != whole.Header()) __builtin_trap();
    if (split.Body() != whole.Body().substr(0, split.Body().size())) __builtin_trap();
    if (split.Header().size() + 3 + split.Body().size() != used) __builtin_trap();
  } else if (splitStatus == THttpHeaderCollector::TStatus::Complete) {
    __builtin_trap();
  }
  if (whole.Header().size() > THttpHeaderCollector::kMaxHeaderSize) __builtin_trap();
}

void CheckChunks(std::string_view body, const std::vector<std::string_view>& pieces) {
  THttpChunkDecoder whole;
  std::string wholeOutput;
  whole.Feed(body, wholeOutput);
  THttpChunkDecoder split;
  std::string splitOutput;
  for (const std::string_view piece : pieces)
    split.Feed(piece, splitOutput);
  if (split.Status() != whole.Status() || splitOutput != wholeOutput) __builtin_trap();
  if (wholeOutput.size() > body.size()) __builtin_trap();
}

void CheckTable(const TDownloadJob& job) {
  for (const TSectionRange& r : job.Ranges) {
    for (const std::int64_t field : {r.StartPos, r.Position})
      if (field < 0 || field > kLargestSize) __builtin_trap();
    if (r.EndPos < 0 || (r.EndPos > kLargestSize && r.EndPos != kOpenEnd)) __builtin_trap();
    if (r.ViaProxy != 0 && r.ViaProxy != 1) __builtin_trap();
    if (r.EndPos > 0 && (r.StartPos > r.Position || r.Position > r.EndPos)) __builtin_trap();
  }
}

// A folder of this process for the partial file, removed when the process ends.
class TScratchFolder {
 public:
  TScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("tvx-http-fuzz-" + std::to_string(::getpid()))) {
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

const std::string& Folder() {
  static const TScratchFolder scratch;
  static const std::string folder = scratch.Path();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view reply(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::vector<std::string_view> pieces = Split(reply, data[1]);

  CheckCollector(reply, pieces);
  CheckChunks(reply, pieces);
  THttpHeaderCollector header;
  if (header.Add(reply) == THttpHeaderCollector::TStatus::Complete) {
    THTTPDownloadJob::ParseSize(header.Header(), (flags & 16) != 0);
    THTTPDownloadJob::RecognizeReply(header.Header().substr(0, header.Header().find("\r\n")));
  }

  static TFuzzPlatform platform;
  static THeadlessMainWindow window;
  SetPlatform(&platform);
  SetMainWindow(&window);
  window.Messages.clear();

  TProgramOptions options(nullptr, &platform.Registry());
  options.MaxNumberSections = 1 + (flags & 3);
  options.MinSectionSize = 10;
  options.MaxNumberRestartAttempt = 3;
  options.AttemptPause = 1;
  options.HTTPVer = (flags & 4) != 0 ? "HTTP/1.1" : "HTTP/1.0";
  options.UseCheckLastModified = (flags & 8) != 0;
  const std::string target = Folder() + "/target.bin";
  TQuietEntry entry(&options, target);
  {
    THTTPDownloadJob job(&entry);
    const char* url = (flags & 32) != 0 ? "http://u:topsecret@files.example/a/b/c.zip"
                                        : "http://files.example/a/b/c.zip";
    job.SetParams(TURL(url), nullptr, (flags & 64) != 0 ? 100 : 0, target);
    platform.LastSocket = nullptr;
    job.Start();
    // The housekeeping tick works on its second call: then the first section connects.
    job.TimerTimer();
    job.TimerTimer();
    TPlayedSocket* socket = platform.LastSocket;
    if (socket != nullptr && socket->IsOpen()) {
      if (socket->OnConnecting) socket->OnConnecting();
      if (socket->OnConnect) socket->OnConnect();
      if (socket->Sent.find("topsecret") != std::string::npos) __builtin_trap();
      for (const std::string_view piece : pieces) {
        if (!socket->IsOpen()) break;
        socket->Arrive(piece);
        CheckTable(job);
      }
      socket->Close();
      CheckTable(job);
    }
    for (int tick = 0; tick < 4; ++tick)
      job.TimerTimer();
    CheckTable(job);
    if (job.LogText.find("topsecret") != std::string::npos &&
        reply.find("topsecret") == std::string_view::npos)
      __builtin_trap();
  }
  std::error_code ignored;
  std::filesystem::remove(target + ".TVXf", ignored);
  return 0;
}
