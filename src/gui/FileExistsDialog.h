#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QToolButton;
class TDownloadEntry;
class TTimer;

// Settles a clash of file names in the download list: the new entry replaces the old one,
// takes another name, or is dropped. Nobody answering drops it after a countdown. The new
// entry is dropped by the main timer, never while this dialog's code runs.
class TFileExistsDialog : public QDialog {
 public:
  explicit TFileExistsDialog(QWidget* parent = nullptr);
  ~TFileExistsDialog() override;

  static constexpr int kCountdownSeconds = 60;

  // Fills the dialog and runs it modally; returns when it is closed. newIndex and oldIndex
  // are list positions as they are now; the answer finds both entries again by themselves,
  // as the list may change while the dialog is open.
  void ShowCollision(int newIndex, int oldIndex, bool startNow, TDownloadEntry* newEntry);
  // The two halves of ShowCollision, for a caller that must not wait for the answer: Prepare
  // takes the clash as it is now, Run (later, from the event loop) asks. When the clash
  // has gone by then, Run asks nothing and queues the new entry as the answer would.
  void Prepare(int newIndex, int oldIndex, bool startNow, TDownloadEntry* newEntry);
  void Run();
  bool Detached() const { return detached_; }
  void ApplyLanguage();
  // The new entry goes: the dialog closes without acting on it.
  void Detach();

  void RemoveSpeedButtonClick();
  void RenameSpeedButtonClick();
  void CancelSpeedButtonClick();
  void TimerTimer();
  bool Answered() const { return answered_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void StopCountdown();
  // The new entry's list position now, -1 when it is not in the list.
  int NewIndex() const;
  // The entry that had the name, still in the list and still of that name; -1 otherwise.
  int OldIndex() const;
  std::string ProposeName() const;
  void Finish();

  TDownloadEntry* FEntry = nullptr;      // the new entry, not owned
  const TDownloadEntry* FOld = nullptr;  // compared, never followed: it may be gone
  bool FStartNow = false;
  std::string FFileName;
  QString FCancelText;
  bool answered_ = false;
  bool renaming_ = false;
  bool detached_ = false;

  QLabel* InfoLabel;
  QLineEdit* FileNameEdit;
  QToolButton* RemoveSpeedButton;
  QToolButton* RenameSpeedButton;
  QToolButton* CancelSpeedButton;
  std::unique_ptr<TTimer> Timer;  // its Tag counts the seconds left
};
