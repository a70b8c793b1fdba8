/*
 * Answers THeadlessMainWindow's prompt calls without a user. Each call is appended to a public
 * record, and message boxes return the result of their default button.
 */
#include "app/HeadlessMainWindow.h"

int DefaultButtonResult(const std::string& defaultTokens) {
  // Substring tests in this order: "YES NO" gives mrYes and "NO CANCEL" gives mrNo. An empty or
  // unknown token gives mrOk.
  if (defaultTokens.find("YES") != std::string::npos) return mrYes;
  if (defaultTokens.find("NO") != std::string::npos) return mrNo;
  if (defaultTokens.find("CANCEL") != std::string::npos) return mrCancel;
  return mrOk;
}

int THeadlessMainWindow::ShowMessageBox(TMessageIcon icon, const std::string& caption,
                                        const std::string& defaultTokens,
                                        const std::string& buttonTokens, int seconds,
                                        const std::string& text) {
  Messages.push_back({icon, caption, defaultTokens, buttonTokens, seconds, text});
  if (OnMessage) OnMessage(Messages.back());
  return DefaultButtonResult(defaultTokens);
}

int THeadlessMainWindow::ShowMessageBoxEx(TMessageIcon icon, const std::string& caption, bool& flag,
                                          const std::string& checkText,
                                          const std::string& defaultTokens,
                                          const std::string& buttonTokens, int seconds,
                                          const std::string& text) {
  // No check box is shown, so flag keeps the caller's value.
  return ShowMessageBox(icon, caption, defaultTokens, buttonTokens, seconds, text);
}

void THeadlessMainWindow::ShowCompleteDialog(TDownloadEntry& entry, const std::string& name,
                                             const std::string& path, std::int64_t size,
                                             const std::string& url) {
  Completions.push_back({name, path, size, url});
}

void THeadlessMainWindow::ShowLoginDialog(TDownloadEntry& entry, const std::string& message) {
  // Nothing calls back, so the entry keeps waiting for a login.
  LoginRequests.push_back(message);
}

void THeadlessMainWindow::ShowFileExistsDialog(TDownloadEntry& entry, int row, int otherIndex,
                                               bool startAfter) {
  Collisions.push_back({row, otherIndex, startAfter});
  // The dialog's countdown ends in its cancel, which drops the new entry at the next tick.
  RequestEntryRemoval(row);
}
