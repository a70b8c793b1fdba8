#include "gui/AddDownloadDialogPool.h"

#include <QTimer>

#include "downloads/ProgramOptions.h"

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
