#pragma once

#include <cstdint>
#include <string>

class TDownloadEntry;

// Icons of the program's message box.
enum TMessageIcon { miError = 1, miInformation = 2, miQuestion = 3 };

// Results of the program's message box.
enum TMessageResult { mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// What the core asks of the user: message boxes, the questions and dialogs of one download.
// A caller that only asks needs nothing else of the main window.
class TUserPrompts {
 public:
  virtual ~TUserPrompts() = default;

  // A modal message. Buttons and the default are given by the tokens "OK", "YES", "NO",
  // "CANCEL"; after `seconds` (0 = never) the default button answers by itself.
  virtual int ShowMessageBox(TMessageIcon icon, const std::string& caption,
                             const std::string& defaultTokens, const std::string& buttonTokens,
                             int seconds, const std::string& text) = 0;
  // The same with a check box ("don't ask again") bound to flag.
  virtual int ShowMessageBoxEx(TMessageIcon icon, const std::string& caption, bool& flag,
                               const std::string& checkText, const std::string& defaultTokens,
                               const std::string& buttonTokens, int seconds,
                               const std::string& text) = 0;

  // A finished download is about to take the name of an existing file, target. efAsk: the
  // entry asks with the message box whether to replace it. A main window that can show no
  // message box (a console run without a terminal) settles it itself: efReplace; efKeep
  // (the download stays in its partial file, as when the question is answered No); or
  // efSaveAside to keep the file and save the download as asideName, a name free beside it
  // ("" when there is none, which counts as efKeep).
  enum TExistingFileChoice { efAsk, efReplace, efKeep, efSaveAside };
  virtual TExistingFileChoice SettleExistingFile(TDownloadEntry& entry, const std::string& target,
                                                 const std::string& asideName) {
    return efAsk;
  }

  // A new user's settings were just made (start with the session is off): the window may
  // offer, once, to switch it on; it never switches it on by itself.
  virtual void OfferAutoStart() {}

  virtual void ShowCompleteDialog(TDownloadEntry& entry, const std::string& name,
                                  const std::string& path, std::int64_t size,
                                  const std::string& url) = 0;
  // Non-modal; its OK calls the entry's SetLogin.
  virtual void ShowLoginDialog(TDownloadEntry& entry, const std::string& message) = 0;
  // Modal; row is the entry's position, otherIndex that of the entry with the same name.
  virtual void ShowFileExistsDialog(TDownloadEntry& entry, int row, int otherIndex,
                                    bool startAfter) = 0;
  virtual void ShowPropertiesDialog(TDownloadEntry& entry) = 0;
};

// The prompts of the main window in use (see SetMainWindow).
TUserPrompts& UserPrompts();
