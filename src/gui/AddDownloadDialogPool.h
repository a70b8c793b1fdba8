#pragma once

#include <QPointer>
#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gui/AddDownloadDialog.h"

class TDownloadEntry;

// The main window's pool of at most 10 add-download dialogs for handed-in URLs, cascaded 30
// pixels apart. A request that finds all 10 visible is kept and served when one closes
// (nothing handed in is lost).
class TAddDownloadDialogPool {
 public:
  TAddDownloadDialogPool(QWidget* owner, const TFileInfoContext& context);
  ~TAddDownloadDialogPool();
  TAddDownloadDialogPool(const TAddDownloadDialogPool&) = delete;
  TAddDownloadDialogPool& operator=(const TAddDownloadDialogPool&) = delete;
  // The main window's OpenFileInfoDialog.
  void Open(TDownloadEntry* entry, const std::string& url, const std::string& comment,
            bool nonModal, const std::string& fileName, const std::string& referer,
            const TBrowserContext& browser = {});
  // Handed-in addresses, in order. When the settings add without asking, they are added here
  // in one list save and one history write each, without a dialog; an address whose folder
  // would need a question, and every address when the dialog is to be shown, goes to Open.
  void OpenAll(const std::vector<std::string>& urls, const std::string& referer = {},
               const TBrowserContext& browser = {});
  int VisibleCount() const;
  void ApplyLanguage();
  void FreeAll();

  static constexpr int kSlots = 10;
  static constexpr int kCascadeStep = 30;
  // Requests waiting for a free slot.
  int PendingCount() const { return static_cast<int>(pending_.size()); }
  // The dialog in a slot, or null.
  TAddDownloadDialog* Dialog(int slot) const;

 private:
  struct TRequest {
    TDownloadEntry* Entry;
    std::string URL;
    std::string Comment;
    bool NonModal;
    std::string FileName;
    std::string Referer;
    TBrowserContext Browser;
  };
  // The folder an address goes to without a dialog; "" when the dialog would ask about it.
  std::string FolderWithoutAsking(const std::string& url) const;
  void FreeHidden();
  // The first empty slot after freeing the hidden dialogs; -1 when all 10 are taken.
  int FreeSlot();
  void Serve(const TRequest& request, int slot);
  void ServePending();

  QWidget* owner_;
  TFileInfoContext context_;
  std::array<QPointer<TAddDownloadDialog>, kSlots> slots_;
  std::deque<TRequest> pending_;
  // Lets queued calls notice that the pool is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
