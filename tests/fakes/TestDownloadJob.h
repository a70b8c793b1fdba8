#pragma once

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Language.h"
#include "downloads/ProgramOptions.h"
#include "engine/DownloadJob.h"
#include "fakes/FakePlatform.h"
#include "fakes/RecordingEntry.h"

class TTestDownloadJob;

// A section without a protocol: the test plays its connection. It behaves as the protocol
// sections do towards the job: data goes through WriteData, the end of a connection either
// completes the range or counts an attempt and waits the settings' pause, and closing an open
// connection runs the disconnect handling before Close returns.
class TTestSection : public TDownloadSection {
 public:
  explicit TTestSection(TTestDownloadJob& job) : job_(job) {}

  void Connect() override;
  bool IsActive() const override { return Active; }
  void RequestDelete() override;
  void RetryTick() override;
  void DropConnection() override;
  bool Waiting() const override { return RetryCountdown > 0 || DeleteRequested; }
  // As the protocol sections: the open connection ends (its end handled as any other) and a
  // new one starts at once.
  void ReconnectNow() override;

  // The server's side: bytes arrive (true when they finished the range); the server closes.
  bool Receive(std::string_view bytes, bool viaProxy = false);
  void ServerClose() { Close(); }
  // Closes an open connection; the disconnect handling runs before this returns.
  void Close();

  bool Active = false;
  bool DeleteRequested = false;
  int RetryCountdown = 0;
  int Connects = 0;
  int Drops = 0;
  int RetryTicks = 0;
  int Reads = 0;
  bool ThrowOnDrop = false;
  // RequestDelete leaves the connection open until the test closes it (a slow close).
  bool DeferClose = false;

 private:
  void Disconnected();
  TTestDownloadJob& job_;
};

// A job whose sections are TTestSection objects. Sections are made by the job's own
// housekeeping tick, as with the protocol jobs; Created records each (SID, FTAIndex).
class TTestDownloadJob : public TDownloadJob {
 public:
  explicit TTestDownloadJob(TJobOwner* entry);
  ~TTestDownloadJob() override;

  void Start() override;

  TTestSection* Section(int sid) const;
  TTestSection* SectionOfRange(int ftaIndex) const;
  int SectionCount() const;

  std::vector<std::pair<int, int>> Created;
  bool ThrowOnCreate = false;  // the next section creation fails with an exception

  using TDownloadJob::FreeAllSections;

 protected:
  std::unique_ptr<TDownloadSection> CreateSection(int sid, int ftaIndex) override;
};

// A section table from its first records; the rest stay empty.
inline TSectionTable MakeTable(std::initializer_list<TSectionRange> records) {
  TSectionTable table{};
  int i = 0;
  for (const TSectionRange& r : records)
    table[i++] = r;
  return table;
}

// Writes a partial file: the data, then the table as its trailer.
void WritePartFile(const std::string& path, const std::string& data, const TSectionTable& table);

// How test failures show a record.
inline void PrintTo(const TSectionRange& r, std::ostream* os) {
  *os << "{" << r.StartPos << ", " << r.Position << ", " << r.EndPos << ", " << r.ViaProxy << "}";
}
