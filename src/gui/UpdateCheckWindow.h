#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class TDownloadEntry;
class TProgramRegistry;
class TProgramOptions;

// What the check window works on; nothing of it is owned.
struct TFastUpdateContext {
  TProgramOptions* Options = nullptr;    // the version file's address; the check entry's settings
  TProgramRegistry* Registry = nullptr;  // LastFUDate
  std::string TempDir;                   // ends in "/"; the version file lands there
  std::string OwnVersion;                // four numbers, the program's own
  // Opens the add-download dialog for the new version's address with the comment.
  std::function<void(const std::string& url, const std::string& comment)> OfferDownload;
};

// The new-version check: a small window shown while the version file is fetched by a
// download entry of its own, then the file's verdict (an offer, "latest" or an error).
class TUpdateCheckWindow : public QDialog {
  Q_OBJECT
 public:
  TUpdateCheckWindow(QWidget* parent, TFastUpdateContext context);
  ~TUpdateCheckWindow() override;

  // Shows the window and starts fetching the version file (a check running is dropped).
  void StartCheck();
  // Reads the fetched version file from the temp folder, deletes it and acts on it. manual:
  // also say so when there is no newer version.
  void ProcessVersionFile(bool manual);
  // The check entry's download is complete. Called from inside the entry: the file is read
  // once that call has returned.
  void CheckDownloaded();
  void ApplyLanguage();

  TDownloadEntry* CheckEntry() const { return FCheckEntry.get(); }
  // The installer address the last check offered; "" when none.
  const std::string& OfferedURL() const { return offeredURL_; }

  static constexpr const char* kVersionFileName = "version.txt";

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  // Stops the check's download and lets its entry go.
  void CancelCheck();
  // The entry may be reporting right now (its call below us on the stack): it is stopped at
  // once and freed after the current event.
  void RetireCheckEntry();
  void ShowError();

  TFastUpdateContext context_;
  QLabel* InfoLabel;
  QPushButton* CancelSpeedButton;
  std::unique_ptr<TDownloadEntry> FCheckEntry;
  std::vector<std::unique_ptr<TDownloadEntry>> retired_;
  QTimer freeRetired_;
  std::string offeredURL_;
};
