// The new-version check's wiring, the web search, the home page and the about box.

#include "gui/MainForm.h"

#include <QAction>

#include <cmath>

#include "app/VersionFile.h"
#include "base/Platform.h"
#include "base/ProgramRegistry.h"
#include "base/ProgramVersion.h"
#include "downloads/ProgramOptions.h"
#include "gui/AboutDialog.h"
#include "gui/SearchDialog.h"
#include "gui/UpdateCheckWindow.h"

void TMainForm::ConnectUpdateSearchAbout() {
  // Connects the triggered signal of the action found by object name; a name with no action is
  // skipped.
  auto on = [this](const char* name, auto slot) {
    if (QAction* a = findChild<QAction*>(name)) connect(a, &QAction::triggered, this, slot);
  };
  on("FastUpdateAction", [this] { FastUpdateExecute(); });
  on("SearchFilesAction", [this] { ShowSearch(stFiles); });
  on("SearchProgramsAction", [this] { ShowSearch(stPrograms); });
  on("SearchGamesAction", [this] { ShowSearch(stGames); });
  on("SearchMusicAction", [this] { ShowSearch(stMusic); });
  on("HomePageAction", [this] { OpenHomePage(); });
  on("AboutAction", [this] { ShowAbout(); });
}

void TMainForm::CreateUpdateAndAbout() {
  // Due or not comes from the auto-check option, the interval, the stored last check date and the
  // current time rounded down to a whole number.
  FUpdateCheckDue =
      ::UpdateCheckDue(options_->UseAutoFU, options_->FUInterval, SettingValue("LastFUDate"),
                       static_cast<std::int64_t>(std::floor(Platform().Now())));
  TFastUpdateContext context;
  context.Options = options_;
  context.Registry = registry_.get();
  context.TempDir = tempDir_;
  context.OwnVersion = kProgramVersion;
  // An offered update opens the file info dialog for its address and comment.
  context.OfferDownload = [this](const std::string& url, const std::string& comment) {
    OpenFileInfoDialog(nullptr, url, comment, true, "", "");
  };
  // The window takes the context by move; the about box gets the home page and a callback that
  // opens it.
  fastUpdate_ = new TUpdateCheckWindow(this, std::move(context));
  about_ = new TAboutDialog(this, options_->HomePage, [this] { OpenHomePage(); });
}

void TMainForm::DownloadReceiving() {
  StartAutoUpdateCheck();
}

void TMainForm::StartAutoUpdateCheck() {
  // Runs at most once per due flag: it is cleared before the check is queued, so later download
  // reports do not start another check.
  if (!FUpdateCheckDue || !options_ || !options_->UseAutoFU) return;
  FUpdateCheckDue = false;
  // Asked from inside a download's report: the check's own download starts after it.
  QTimer::singleShot(0, this, [this] {
    if (fastUpdate_ != nullptr) fastUpdate_->StartCheck();
  });
}

void TMainForm::FastUpdateExecute() {
  // A manual check also clears the due flag, so no automatic check repeats it later.
  FUpdateCheckDue = false;
  if (fastUpdate_ != nullptr) fastUpdate_->StartCheck();
}

bool TMainForm::IsOfferedUpdate(const std::string& url) {
  // An empty address never counts as the offered update.
  return fastUpdate_ != nullptr && !url.empty() && fastUpdate_->OfferedURL() == url;
}

void TMainForm::UpdateCheckDownloaded(TDownloadEntry& entry) {
  // The entry is matched by its address in memory, not by its URL.
  if (fastUpdate_ != nullptr && &entry == fastUpdate_->CheckEntry()) fastUpdate_->CheckDownloaded();
}

void TMainForm::HideUpdateWindow() {
  if (fastUpdate_ != nullptr) fastUpdate_->hide();
}

void TMainForm::ShowSearch(int tab) {
  // The search dialog is made on first use and then reused for every tab.
  if (FSearchForm == nullptr) FSearchForm = new TSearchDialog(this, options_, tempDir_);
  FSearchForm->ShowSearch(tab);
}

void TMainForm::ShowAbout() {
  if (about_ == nullptr) return;
  // The home page is set again before each showing, since the options may have changed since the
  // box was made.
  if (options_) about_->SetHomePage(options_->HomePage);
  about_->exec();
  UpdateActions();
}

void TMainForm::OpenHomePage() {
  // An address, never a program: the desktop's browser opens it.
  if (options_ && !options_->HomePage.empty()) Platform().OpenDocument(options_->HomePage);
}
