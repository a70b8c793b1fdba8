#include "gui/AddDownloadDialogPool.h"

#include <QTimer>

#include <filesystem>
#include <system_error>

#include "base/Text.h"
#include "downloads/DownloadQueue.h"
#include "downloads/ProgramOptions.h"
#include "downloads/SaveFailure.h"
#include "downloads/SitePasswordList.h"
#include "engine/URL.h"

namespace fs = std::filesystem;

TAddDownloadDialogPool::TAddDownloadDialogPool(QWidget* owner, const TFileInfoContext& context)
    : owner_(owner), context_(context) {}

TAddDownloadDialogPool::~TAddDownloadDialogPool() {
  *alive_ = false;
  FreeAll();
}

TAddDownloadDialog* TAddDownloadDialogPool::Dialog(int slot) const {
  if (slot < 0 || slot >= kSlots) return nullptr;
  return slots_[slot].data();
}

void TAddDownloadDialogPool::FreeHidden() {
  for (QPointer<TAddDownloadDialog>& slot : slots_) {
    // A hidden dialog that is still inside one of its own calls (a message box or the list
    // running a nested loop) keeps its slot until that call returns.
    if (slot != nullptr && !slot->isVisible() && !slot->Busy()) {
      slot->deleteLater();
      slot = nullptr;
    }
  }
}

void TAddDownloadDialogPool::Open(TDownloadEntry* entry, const std::string& url,
                                  const std::string& comment, bool nonModal,
                                  const std::string& fileName, const std::string& referer,
                                  const TBrowserContext& browser) {
  // Earlier requests go first, so that hand-offs are served in the order they came.
  pending_.push_back(TRequest{entry, url, comment, nonModal, fileName, referer, browser});
  ServePending();
}

std::string TAddDownloadDialogPool::FolderWithoutAsking(const std::string& url) const {
  // As the dialog fills its folder box: the site's folder, else the default one.
  std::string folder = context_.Options->DefaultSaveFolder;
  try {
    const TSitePassword* site = context_.Sites != nullptr ? context_.Sites->FindSite(url) : nullptr;
    if (site != nullptr && !site->SaveTo.empty()) folder = site->SaveTo;
  } catch (...) {
    // The site manager only offers a folder.
  }
  // Only a folder the dialog would take without a question: absolute and there.
  std::error_code error;
  if (folder.empty() || !fs::path(folder).is_absolute() || !fs::is_directory(folder, error))
    return {};
  return folder;
}

void TAddDownloadDialogPool::OpenAll(const std::vector<std::string>& urls,
                                     const std::string& referer, const TBrowserContext& browser) {
  if (context_.Options == nullptr || context_.List == nullptr || context_.Options->IShowAddDialog ||
      context_.Options->DefaultSaveFolder.empty()) {
    for (const std::string& url : urls)
      Open(nullptr, url, "", true, "", referer, browser);
    return;
  }
  std::vector<std::string> added;
  std::vector<std::string> folders;
  {
    // One write of the list for the whole batch, once the last address is in.
    const TListSaves::TBatch batch(context_.List->Saves());
    for (const std::string& url : urls) {
      const std::string address(Trim(url));
      const std::string folder = FolderWithoutAsking(address);
      // What the dialog would refuse or ask about is shown in it.
      if (folder.empty() || AddressTooLong(url)) {
        Open(nullptr, url, "", true, "", referer, browser);
        continue;
      }
      context_.List->Add(address, folder, "", "", false, "", "", referer, false, browser);
      added.push_back(address);
      folders.push_back(folder);
    }
  }
  if (added.empty()) return;
  SaveHistoryReported(context_.TempDir, TAddDownloadDialog::kSaveToHistory, folders,
                      TAddDownloadDialog::kHistoryLimit);
  SaveHistoryReported(context_.TempDir, TAddDownloadDialog::kURLHistory, added,
                      TAddDownloadDialog::kHistoryLimit);
}

int TAddDownloadDialogPool::FreeSlot() {
  FreeHidden();
  for (int slot = 0; slot < kSlots; ++slot)
    if (slots_[slot] == nullptr) return slot;
  return -1;
}

void TAddDownloadDialogPool::ServePending() {
  // The request leaves the queue before its dialog runs: a nested loop inside it may serve
  // the next one.
  for (int slot = FreeSlot(); slot >= 0 && !pending_.empty(); slot = FreeSlot()) {
    const TRequest request = std::move(pending_.front());
    pending_.pop_front();
    Serve(request, slot);
  }
}

void TAddDownloadDialogPool::Serve(const TRequest& request, int slot) {
  auto* dialog = new TAddDownloadDialog(owner_, context_);
  slots_[slot] = dialog;
  // A closing dialog frees a slot for a waiting request; served from the event loop, after
  // the dialog's own call has returned.
  std::weak_ptr<bool> alive = alive_;
  QObject::connect(dialog, &QDialog::finished, dialog, [this, alive] {
    QTimer::singleShot(0, [this, alive] {
      if (const auto pool = alive.lock(); pool && *pool) ServePending();
    });
  });
  const int offset = kCascadeStep * (slot + 1);
  dialog->SetBrowserContext(request.Browser);
  dialog->ShowFileInfo(!request.URL.empty(), request.Entry, request.URL, request.Referer,
                       request.FileName, request.NonModal, offset, request.Comment);
  // Its questions run nested loops, in which the main window and this pool may have gone.
  if (const auto pool = alive.lock(); !pool || !*pool) return;
  const QPointer<TAddDownloadDialog> shown = dialog;
  if (shown != nullptr && context_.Options->IShowAddDialog && shown->isVisible()) {
    shown->activateWindow();
    shown->setFocus();
  }
}

int TAddDownloadDialogPool::VisibleCount() const {
  int count = 0;
  for (const QPointer<TAddDownloadDialog>& slot : slots_)
    if (slot != nullptr && slot->isVisible()) ++count;
  return count;
}

void TAddDownloadDialogPool::ApplyLanguage() {
  for (const QPointer<TAddDownloadDialog>& slot : slots_)
    if (slot != nullptr) slot->ApplyLanguage();
}

void TAddDownloadDialogPool::FreeAll() {
  for (QPointer<TAddDownloadDialog>& slot : slots_) {
    if (slot == nullptr) continue;
    // A dialog inside one of its own calls is freed when that call has returned.
    if (slot->Busy()) {
      slot->reject();
      slot->deleteLater();
    } else {
      delete slot.data();
    }
    slot = nullptr;
  }
}
