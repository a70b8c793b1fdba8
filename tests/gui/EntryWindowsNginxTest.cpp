// An entry's windows against a real nginx on 127.0.0.1, driven as a user would: a download
// behind Basic authentication asks for a login and completes with the answer; a second
// download of the same name asks what to do and each answer ends as it should; the completion
// dialog opens the folder through the desktop, which here only records the request.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EntryWindowsRig.h"
#include "fakes/MemoryRegistryStore.h"
#include "fakes/QtEventLoop.h"
#include "fakes/RealServers.h"
#include "gui/DownloadCompleteDialog.h"
#include "gui/FileExistsDialog.h"
#include "gui/LoginDialog.h"
#include "gui/RecordingDesktopPlatform.h"
#include "qtplatform/QtPlatform.h"

namespace fs = std::filesystem;

namespace {

// Generous: the machine may be busy with other builds and the sanitizers.
constexpr int kPatienceMs = 90000;

// Acts on a window once a condition holds, from inside whatever event loop runs then (a
// modal dialog runs its own). The timer polls the condition; nothing waits for time.
class TActWhen {
 public:
  TActWhen(std::function<bool()> ready, std::function<void()> act)
      : ready_(std::move(ready)), act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (done_ || !ready_()) return;
      done_ = true;
      timer_.stop();
      act_();
    });
    timer_.start(20);
  }
  bool Done() const { return done_; }

 private:
  std::function<bool()> ready_;
  std::function<void()> act_;
  QTimer timer_;
  bool done_ = false;
};

class EntryWindowsNginx : public ::testing::Test {
 protected:
  EntryWindowsNginx() {
    MainWindowTestApplication();
    SetPlatform(&platform);
    www = folder.Path() / "www";
    program = folder.Path() / "program";
    for (const char* dir : {"a", "b", "c", "d", "private"})
      fs::create_directories(www / dir);
    PrepareProgramFolder(program, platform.Store, true);
    SetMessageAnswerHook([this](const QString& caption, const QString& text) {
      Messages.push_back({caption.toStdString(), text.toStdString()});
      return static_cast<int>(mrYes);  // replace an existing file when asked
    });
    form = std::make_unique<TMainForm>();
    SetMainWindow(form.get());
    EXPECT_TRUE(form->FormCreate(program.string() + "/", {}));
  }
  ~EntryWindowsNginx() override {
    SetMessageAnswerHook(nullptr);
    form.reset();
    SetMainWindow(nullptr);
    SetPlatform(nullptr);
  }

  std::string SaveDir() const { return (program / "save").string() + "/"; }
  TDownloadQueue& List() { return *form->DownloadList(); }
  TDownloadEntry* Add(const std::string& url) {
    return List().Add(url, SaveDir(), "", "", false, "", "", "", false);
  }
  // Downloaded and renamed to its name (the rename follows the state on the job's next tick),
  // or stopped by an error.
  static bool Finished(const TDownloadEntry* entry) {
    if (entry->State == dsError) return true;
    return entry->State == dsDownloaded && !entry->FileName.empty() &&
           fs::exists(entry->FileName) && !fs::exists(entry->PartialFileName());
  }
  // Adds a download that clashes with a listed name and answers the question with `answer`.
  TDownloadEntry* AddClash(const std::string& url, const char* answer,
                           const std::function<void(TFileExistsDialog&)>& before = {}) {
    TDownloadEntry* added = Add(url);
    EXPECT_NE(added, nullptr);
    if (added == nullptr) return nullptr;
    TActWhen act(
        [&] {
          TFileExistsDialog* dialog = form->FileExistsDialogOf(*added);
          return dialog != nullptr && dialog->isVisible();
        },
        [&] {
          TFileExistsDialog& dialog = *form->FileExistsDialogOf(*added);
          if (before) before(dialog);
          Child<QToolButton>(dialog, answer)->click();
        });
    EXPECT_TRUE(RunEventsUntil([&] { return act.Done(); }, kPatienceMs)) << "no question came";
    return added;
  }

  TTempFolder folder;
  fs::path www;
  fs::path program;
  TRecordingDesktopPlatform platform;
  std::unique_ptr<TMainForm> form;
  std::vector<TShownMessage> Messages;
};

TEST_F(EntryWindowsNginx, ALoginRequestIsAnsweredAndTheFileCompletes) {
  const std::string content = RandomBytes(3 * 1024 * 1024 + 17, 41);
  ASSERT_TRUE(WriteWholeFile(www / "private" / "secret.bin", content));
  ASSERT_TRUE(WriteWholeFile(folder.Path() / "htpasswd", "tester:{PLAIN}open sesame\n"));
  TNginxServer web(folder.Path() / "nginx", www,
                   "location /private/ { auth_basic \"Tarvex test\"; auth_basic_user_file " +
                       (folder.Path() / "htpasswd").string() + "; limit_rate 4m; }");
  ASSERT_TRUE(web.Started()) << web.Error();

  form->Options()->IShowProgressWindowOnBegin = true;
  TDownloadEntry* entry = Add(web.Url("/private/secret.bin"));
  ASSERT_NE(entry, nullptr);
  // The progress window opens with the start, as the settings ask.
  TProgressWindow* progress = form->ProgressFormOf(*entry);
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->isVisible());

  ASSERT_TRUE(RunEventsUntil(
      [&] {
        // As the user sees it: the question, and the download stopped until it is answered.
        TLoginDialog* login = form->LoginDialogOf(*entry);
        return login != nullptr && login->isVisible() && entry->State == dsError;
      },
      kPatienceMs))
      << "no login was asked for";
  TLoginDialog& login = *form->LoginDialogOf(*entry);
  Child<QLineEdit>(login, "UserEdit")->setText("tester");
  Child<QLineEdit>(login, "PasswordEdit")->setText("open sesame");
  Child<QCheckBox>(login, "AddToSiteListCheckBox")->setChecked(false);
  Child<QToolButton>(login, "OkSpeedButton")->click();

  ASSERT_TRUE(RunEventsUntil([&] { return Finished(entry); }, kPatienceMs));
  ASSERT_EQ(entry->State, dsDownloaded);
  EXPECT_TRUE(ReadWholeFile(SaveDir() + "secret.bin") == content)
      << "the file differs from the server's";
  EXPECT_EQ(entry->UseLogin, kEntryUsesLogin);
  // The log shows the answer's credentials masked only.
  EXPECT_EQ(entry->Job->LogText.find("open sesame"), std::string::npos);
  EXPECT_FALSE(progress->isVisible());  // closed by the completion

  TDownloadCompleteDialog* complete = form->CompleteDialogOf(*entry);
  ASSERT_NE(complete, nullptr);
  ASSERT_TRUE(complete->isVisible());
  Child<QToolButton>(*complete, "OpenFolderSpeedButton")->click();
  EXPECT_EQ(platform.FileManagerRequests, std::vector<std::string>{SaveDir() + "secret.bin"});
  EXPECT_TRUE(platform.OpenedDocuments.empty());
  EXPECT_TRUE(platform.StartedPrograms.empty());
  EXPECT_TRUE(Messages.empty()) << Messages.front().Text;
}

TEST_F(EntryWindowsNginx, ASecondDownloadOfTheSameNameIsRenamedReplacedOrDropped) {
  const std::string contents[] = {RandomBytes(400000, 51), RandomBytes(300000, 52),
                                  RandomBytes(200000, 53), RandomBytes(100000, 54)};
  const char* dirs[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(WriteWholeFile(www / dirs[i] / "file.bin", contents[i]));
  TNginxServer web(folder.Path() / "nginx", www);
  ASSERT_TRUE(web.Started()) << web.Error();
  form->Options()->ShowDownloadCompleteDialog = false;
  form->Options()->IShowProgressWindowOnBegin = false;

  TDownloadEntry* first = Add(web.Url("/a/file.bin"));
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(RunEventsUntil([&] { return Finished(first); }, kPatienceMs));
  ASSERT_EQ(first->State, dsDownloaded);

  // Rename: the new download goes to the proposed name beside the first.
  TDownloadEntry* renamed =
      AddClash(web.Url("/b/file.bin"), "RenameSpeedButton", [](TFileExistsDialog& dialog) {
        Child<QToolButton>(dialog, "RenameSpeedButton")->click();
        EXPECT_EQ(Child<QLineEdit>(dialog, "FileNameEdit")->text(), "file1.bin");
      });
  ASSERT_NE(renamed, nullptr);
  ASSERT_TRUE(RunEventsUntil([&] { return Finished(renamed); }, kPatienceMs));
  EXPECT_EQ(renamed->State, dsDownloaded);
  EXPECT_TRUE(ReadWholeFile(SaveDir() + "file1.bin") == contents[1]);
  EXPECT_TRUE(ReadWholeFile(SaveDir() + "file.bin") == contents[0]);

  // Replace: the first entry leaves the list, the new download takes the name (and, asked,
  // the file on disk).
  TDownloadEntry* replacing = AddClash(web.Url("/c/file.bin"), "RemoveSpeedButton");
  ASSERT_NE(replacing, nullptr);
  EXPECT_EQ(List().FindByURL(web.Url("/a/file.bin")), nullptr);
  ASSERT_TRUE(RunEventsUntil([&] { return Finished(replacing); }, kPatienceMs));
  EXPECT_EQ(replacing->State, dsDownloaded);
  EXPECT_TRUE(ReadWholeFile(SaveDir() + "file.bin") == contents[2]);

  // Cancel: the new entry goes on the main timer's next tick, and nothing is fetched.
  const int before = List().Count();
  TDownloadEntry* dropped = AddClash(web.Url("/d/file.bin"), "CancelSpeedButton");
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(List().Count(), before + 1);
  ASSERT_TRUE(RunEventsUntil([&] { return List().Count() == before; }, kPatienceMs));
  EXPECT_EQ(List().FindByURL(web.Url("/d/file.bin")), nullptr);
  EXPECT_EQ(web.AccessLog().find("/d/file.bin"), std::string::npos);
  EXPECT_TRUE(ReadWholeFile(SaveDir() + "file.bin") == contents[2]);
  EXPECT_EQ(List().Count(), 2);
}

}  // namespace
