#pragma once
#include <memory>
#include <string>
#include "dialogs/FileInfoF.h"

// The main window's pool of at most 10 add-download dialogs for handed-in URLs, cascaded 30
// pixels apart. A request that finds all 10 visible is kept and served when one closes
// (nothing handed in is lost).
class TFileInfoPool {
 public:
  TFileInfoPool(QWidget* owner, const TFileInfoContext& context);
  ~TFileInfoPool();
  // The main window's OpenFileInfoDialog.
  void Open(TDownloadFileData* entry, const std::string& url, const std::string& comment,
            bool nonModal, const std::string& fileName, const std::string& referer);
  int VisibleCount() const;
  void ApplyLanguage();
  void FreeAll();
};
