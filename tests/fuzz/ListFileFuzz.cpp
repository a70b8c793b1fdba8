#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "app/HeadlessMainWindow.h"
#include "downloads/DownloadEntry.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ListFileFormat.h"
#include "engine/URL.h"

// Any text reads without harm, and every entry it yields is written so that it reads back
// exactly as it was read: markup in a value, from a server or a user, never becomes a field.

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Values the file leaves out when they are not above 0 come back as 0.
template <typename T>
T Stored(T value) {
  return value > 0 ? value : T{};
}

auto Fields(const TDownloadEntry& e) {
  return std::make_tuple(e.ID, EncodeListValue(e.URL), EncodeListValue(e.FileName),
                         static_cast<int>(e.State), EncodeListValue(e.Comment), e.Size,
                         Stored(e.DownloadedSize), e.LastModified, EncodeListValue(e.SaveDir),
                         EncodeListValue(e.SaveAs), EncodeListValue(e.Referer), Stored(e.UseLogin),
                         e.User, e.Password, Stored(e.UseProxy), static_cast<int>(e.ResumeMode),
                         e.Sheduled, Stored(e.Date));
}

// Lists that live as long as the process: a list saves itself when it goes.
TDownloadQueue& List(int which) {
  static THeadlessMainWindow* window = [] {
    auto* w = new THeadlessMainWindow;
    SetMainWindow(w);
    return w;
  }();
  static TDownloadQueue* lists[2] = {new TDownloadQueue(nullptr), new TDownloadQueue(nullptr)};
  (void)window;
  return *lists[which];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TDownloadQueue& first = List(0);
  ReadListFileText(text, first);

  for (const auto& e : first.Entries) {
    Require(e->ID >= 0 && !e->URL.empty() && e->ParsedURL != nullptr);
    Require(e->State <= dsWaiting && e->State != dsPausing && e->State != dsErroring);
    Require(!(e->State == dsDownloaded && e->Sheduled));
    Require(e->ResumeMode <= 2 && e->Date >= 0);
    Require(e->ParsedURL->UseLogin == (e->UseLogin >= 1));
    Require(IsStorableAddress(e->URL));
  }
  Require(first.NextID >= 0);

  const std::optional<std::string> written = BuildListFileText(first);
  Require(written.has_value());

  TDownloadQueue& second = List(1);
  ReadListFileText(*written, second);
  Require(second.NextID == first.NextID);
  Require(second.Count() == first.Count());
  for (int i = 0; i < first.Count(); ++i)
    Require(Fields(*first.At(i)) == Fields(*second.At(i)));
  return 0;
}
