#include "downloads/DownloadEntry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>
#include <utility>
#include <vector>

#include "base/Scrambling.h"
#include "base/TextFormat.h"
#include "downloads/SitePasswordList.h"
#include "engine/FTPDownloadJob.h"
#include "engine/HTTPDownloadJob.h"
#include "engine/URL.h"
#include "fakes/ListRig.h"

namespace fs = std::filesystem;

namespace {

TEST(DownloadEntry, PropertiesReplaceOnlyWhatIsGivenButAlwaysTheLogin) {
  TListRig rig;
  TDownloadEntry* e = rig.Add("a.zip", true);
  e->Comment = "old comment";
  e->User = "old";
  e->Password = "secret";
  e->UseLogin = kEntryUsesLogin;

  e->SetProperties(e->URL, "", "", "", true, "bob", "");
  EXPECT_EQ(e->Comment, "old comment");
  EXPECT_EQ(e->SaveDir, rig.SaveDir());
  EXPECT_EQ(e->User, "bob");
  EXPECT_EQ(e->Password, "");
  EXPECT_EQ(e->ParsedURL->User, "bob");

  e->SetProperties(e->URL, "/srv/dl", "new", "b.zip", false, "", "");
  EXPECT_EQ(e->SaveDir, "/srv/dl/");
  EXPECT_EQ(e->Comment, "new");
  EXPECT_EQ(e->GetFileName(), "b.zip");
  EXPECT_EQ(e->UseLogin, 0);
  EXPECT_FALSE(e->ParsedURL->UseLogin);

  // A login mark that a hand-made file gave stays on when the login is switched off.
  e->UseLogin = 5;
  e->SetProperties("http://example.com/c.zip", "", "", "", false, "u", "p");
  EXPECT_EQ(e->UseLogin, 5);
  EXPECT_TRUE(e->ParsedURL->UseLogin);
  EXPECT_EQ(e->URL, "http://example.com/c.zip");
  EXPECT_NE(TListRig::ReadFile(rig.ListPath()).find("c.zip"), std::string::npos);
}

TEST(DownloadEntry, FileNamesComeFromTheUserTheServerOrTheAddressAndStayInTheFolder) {
  TListRig rig;
  TDownloadEntry* e =
      rig.List->Add("http://example.com/dl/x.sh", "/srv/dl", "", "", false, "", "", "", true);
  EXPECT_EQ(e->GetFullPath(), "/srv/dl/x.sh");

  // A name the server gives cannot lead out of the folder.
  // A server's name is a proposal until the first reply settles it.
  e->SetServerFileName("../../.bashrc");
  EXPECT_EQ(e->ServerFileName, "_.._.._.bashrc");
  EXPECT_EQ(e->FileName, "");
  EXPECT_EQ(e->GetFileName(), "_.._.._.bashrc");
  e->EnsureFileName();
  EXPECT_EQ(e->FileName, "/srv/dl/_.._.._.bashrc");
  // A settled name stays: later proposals change nothing.
  e->SetServerFileName("other.sh");
  EXPECT_EQ(e->GetFileName(), "_.._.._.bashrc");

  e->SetSaveAs("mine.sh");
  EXPECT_EQ(e->GetFileName(), "mine.sh");
  EXPECT_EQ(e->FileName, "/srv/dl/_.._.._.bashrc");  // the rename keeps the file name

  TDownloadEntry lone(-1, false, &rig.Options, nullptr);
  EXPECT_EQ(lone.GetFileName(), "unknown");
  EXPECT_EQ(lone.ServerFileName, "unknown");
  EXPECT_EQ(SafeFileName(".."), "__");
  EXPECT_EQ(SafeFileName("."), "_");
}

TEST(DownloadEntry, NamesFromServersAndAddressesCarryNoMarkup) {
  const std::pair<const char*, const char*> names[] = {
      {"a<b>.txt", "a_b_.txt"},   {"x</FileName>", "x__FileName_"},
      {"../<x>", "_..__x_"},      {"..", "_.."},
      {"plain.zip", "plain.zip"},
  };
  for (const auto& [name, safe] : names)
    EXPECT_EQ(CleanServerFileName(name, "example.com"), safe) << name;

  TListRig rig;
  TDownloadEntry* e = rig.List->Add("http://example.com/dl/%3Cb%3E.txt", "/srv/dl", "", "", false,
                                    "", "", "", true);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetFileName(), "_b_.txt");
  e->SetServerFileName("x</FileName><SaveDir>/etc/</SaveDir>.txt");
  e->EnsureFileName();
  EXPECT_EQ(e->FileName, "/srv/dl/x__FileName__SaveDir__etc___SaveDir_.txt");
  // A name the user typed is the user's: the list file escapes it.
  e->SetSaveAs("<mine>");
  EXPECT_EQ(e->GetFileName(), "<mine>");
}

TEST(DownloadEntry, AnAddressWithMarkupOrControlCharactersIsNeverTaken) {
  TListRig rig;
  TDownloadEntry* e = rig.Add("a.zip", true);
  const std::string url = e->URL;
  for (const std::string bad : {"ftp://h.example/x</URL><SaveDir>/tmp/</SaveDir>",
                                "http://example.com/a\tb.zip", "http://example.com/a>b.zip"}) {
    e->SetURL(bad);
    EXPECT_EQ(e->URL, url) << bad;
    EXPECT_EQ(e->ParsedURL->FullURL, url) << bad;
    EXPECT_EQ(rig.List->Add(bad, rig.SaveDir(), "", "", false, "", "", "", true), nullptr) << bad;
  }
  EXPECT_EQ(rig.List->Count(), 1);
}

TEST(DownloadEntry, ToggleStopsOrQueuesButLeavesATransitionAlone) {
  struct TCase {
    TDownloadState Before;
    TDownloadState After;
  };
  const TCase cases[] = {
      {dsPause, dsDownloading}, {dsError, dsDownloading}, {dsWaiting, dsPause},
      {dsPausing, dsPausing},   {dsErroring, dsErroring}, {dsDownloaded, dsDownloaded},
  };
  for (const TCase& c : cases) {
    TListRig rig;
    TDownloadEntry* e = rig.Add("a.zip", true);
    e->State = c.Before;
    e->Toggle();
    EXPECT_EQ(e->State, c.After) << int(c.Before);
  }
}

TEST(DownloadEntry, StateChangesAreSavedAndMarkTheRun) {
  TListRig rig;
  TDownloadEntry* e = rig.Add("a.zip", true);
  e->Queue();
  EXPECT_TRUE(rig.List->DownloadRan);
  EXPECT_TRUE(rig.Window.TrayAnimation);
  // The start waits for the next write (at the latest after TListSaves::kDelayMs, see
  // DownloadQueue.AChangeThatCanWait...); the pause below is written at once.
  EXPECT_TRUE(rig.List->Saves().Pending());
  e->SetState(dsDownloading, dssReceiving, 1);
  EXPECT_EQ(rig.Window.DownloadReceivingCalls, 1);
  // In the run's first second the speed shown is at most the bytes gained (see
  // ShownSpeedAndTimeLeft... below).
  e->SetProgress(100, 40, 0.5, 40);
  EXPECT_EQ(rig.Window.TotalSpeed, 40);
  e->Stop();
  EXPECT_EQ(e->State, dsPause);
  EXPECT_FALSE(rig.List->DownloadRan);
  EXPECT_EQ(e->Speed, 0);
  EXPECT_EQ(rig.Window.TotalSpeed, 0);
  EXPECT_NE(TListRig::ReadFile(rig.ListPath()).find("<State>0</State>"), std::string::npos);
}

// What the list, the progress window, tvxget and the status bar show while a download runs,
// on the virtual clock: the run starts when the entry starts its job; each step is a report
// of the job after `Ms` more milliseconds.
TEST(DownloadEntry, ShownSpeedAndTimeLeftHaveNoSpikeNoNegativeAndNoZeroInterval) {
  constexpr double kDay = 86400.0;
  struct TStep {
    int Ms;
    std::int64_t Size, Downloaded, JobSpeed;
    double JobSecondsLeft = -1;  // the job's own time left; -1: it has none
  };
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
    std::int64_t Speed;
    double SecondsLeft;
    std::int64_t Resumed = 0;  // bytes in the partial file before the start
  };
  const TCase cases[] = {
      // Three sections' first reads 5 ms into the run: the meter reads 40 MB/s.
      {"burst of sections",
       {{0, 1000000, 0, 0}, {5, 1000000, 196608, 40000000}},
       196608,
       (1000000 - 196608) / 196608.0},
      // A report at the very moment the run starts.
      {"zero interval", {{0, 1000000, 5000, 900000000}}, 5000, (1000000 - 5000) / 5000.0},
      // The 6000 bytes of an earlier run, which the job reports as it loads its partial file,
      // are no part of the speed.
      {"resumed", {{200, 10000, 7000, 5000000}}, 1000, 3.0, 6000},
      // Past the first second the job's meter is taken as it is.
      {"settled", {{0, 1000000, 0, 0}, {1500, 1000000, 300000, 200000}}, 200000, 3.5},
      // The job's time left stands while its speed is shown...
      {"the job's time left",
       {{0, 1000000, 0, 0}, {1500, 1000000, 300000, 200000, 10.0}},
       200000,
       10.0},
      // ... and goes with a speed the burst rule replaced.
      {"the job's time left in a burst",
       {{0, 1000000, 0, 0}, {5, 1000000, 196608, 40000000, 0.02}},
       196608,
       (1000000 - 196608) / 196608.0},
      // More bytes than the stated size: nothing left, never a negative time.
      {"beyond the size", {{0, 100, 0, 0}, {2000, 100, 150, 75}}, 75, 0},
      // A table that stepped back gives the meter a negative speed.
      {"negative speed", {{0, 1000, 500, 0}, {2000, 1000, 400, -50}}, 0, 0},
      // Without a size there is no time left.
      {"unknown size", {{0, 0, 0, 0}, {2000, 0, 4000, 2000}}, 2000, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TListRig rig;
    if (c.Resumed > 0)
      WritePartFile(rig.Folder / "a.zip.TVXf", std::string(c.Resumed, 'x'),
                    MakeTable({{0, c.Resumed, 10000}}));
    TDownloadEntry* e = rig.Add("a.zip");
    ASSERT_EQ(e->State, dsDownloading);
    ASSERT_EQ(e->DownloadedSize, c.Resumed);
    for (const TStep& step : c.Steps) {
      rig.Fake.Advance(step.Ms);
      e->SetProgress(step.Size, step.Downloaded, step.JobSecondsLeft / kDay, step.JobSpeed);
    }
    EXPECT_EQ(e->Speed, c.Speed);
    EXPECT_EQ(rig.Window.TotalSpeed, c.Speed);
    EXPECT_GE(e->TimeLeft, 0.0);
    EXPECT_NEAR(e->TimeLeft * kDay, c.SecondsLeft, 0.01);
  }
}

TEST(DownloadEntry, CompletionRenamesThePartialFile) {
  TListRig rig;
  TDownloadEntry* e = rig.Add("a.zip");
  rig.Finish(*e, "whole file");
  EXPECT_EQ(e->State, dsDownloaded);
  EXPECT_EQ(TListRig::ReadFile(rig.Folder / "a.zip"), "whole file");
  EXPECT_FALSE(fs::exists(rig.Folder / "a.zip.TVXf"));
  EXPECT_EQ(e->FileName, rig.Folder / "a.zip");
  EXPECT_EQ(e->Size, 10);
  ASSERT_EQ(rig.Window.Completions.size(), 1u);
  EXPECT_EQ(rig.Window.Completions[0].Path, rig.Folder / "a.zip");
  EXPECT_EQ(rig.Window.Completions[0].URL, "http://example.com/a.zip");
  EXPECT_TRUE(rig.Window.Messages.empty());
}

// Records the order of what a completion asks of the window, and what the scanner would
// find on disk when it is called.
class TCompletionOrderWindow : public TAnsweringWindow {
 public:
  explicit TCompletionOrderWindow(std::string listPath) : listPath_(std::move(listPath)) {}
  void RunVirusScan(const std::string& fileName) override {
    const bool onDisk = fs::exists(fileName) && !fs::exists(fileName + ".TVXf");
    const bool saved = TListRig::ReadFile(listPath_).find(fileName) != std::string::npos;
    Calls.push_back(std::string("scan") + (onDisk ? " renamed" : "") + (saved ? " saved" : ""));
  }
  bool ProgressFormVisible(const TDownloadEntry&) override { return ProgressOpen; }
  void CloseProgressForm(TDownloadEntry&) override {
    ProgressOpen = false;
    Calls.push_back("close progress");
  }
  void ShowCompleteDialog(TDownloadEntry&, const std::string&, const std::string&, std::int64_t,
                          const std::string&) override {
    Calls.push_back("completion dialog");
  }
  bool ProgressOpen = true;
  std::vector<std::string> Calls;

 private:
  std::string listPath_;
};

TEST(DownloadEntry, CompletionRenamesSavesScansClosesThenShowsTheDialog) {
  const struct {
    const char* Name;
    bool Scan, ScheduledRun;
    std::vector<std::string> Calls;
  } cases[] = {
      {"scan", true, false, {"scan renamed saved", "close progress", "completion dialog"}},
      {"no scan", false, false, {"close progress", "completion dialog"}},
      {"scheduled run: no dialog", true, true, {"scan renamed saved", "close progress"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TListRig rig;
    TCompletionOrderWindow window(rig.ListPath());
    window.ScheduledRun = c.ScheduledRun;
    SetMainWindow(&window);
    rig.Options.UseAntivirusCheckingWhenDownload = c.Scan;
    TDownloadEntry* e = rig.Add("scanned file.zip");
    rig.Finish(*e);
    EXPECT_EQ(window.Calls, c.Calls);
    SetMainWindow(&rig.Window);
  }
}

// The question's default (and its answer when nobody answers) keeps the user's file and
// saves the download beside it; only Yes replaces the file.
TEST(DownloadEntry, CompletionOverAnExistingFileAsksAndKeepsTheUsersFileUnlessTold) {
  for (const int answer : {mrNo, mrYes}) {
    TListRig rig;
    TListRig::WriteFile(rig.Folder / "a.zip", "old");
    TDownloadEntry* e = rig.Add("a.zip");
    rig.Window.Answer = answer;
    rig.Finish(*e, "new");
    ASSERT_EQ(rig.Window.Messages.size(), 1u);
    EXPECT_EQ(rig.Window.Messages[0].Text,
              FillPlaceholders(Text(lsDownloadMessages, 20110), rig.Folder / "a.zip"));
    EXPECT_EQ(rig.Window.Messages[0].DefaultTokens, "NO");
    EXPECT_EQ(e->State, dsDownloaded);
    EXPECT_EQ(rig.Window.Completions.size(), 1u);
    if (answer == mrNo) {
      EXPECT_EQ(TListRig::ReadFile(rig.Folder / "a.zip"), "old");
      EXPECT_EQ(e->FileName, rig.Folder / "a1.zip");
      EXPECT_EQ(TListRig::ReadFile(rig.Folder / "a1.zip"), "new");
      EXPECT_FALSE(fs::exists(rig.Folder / "a.zip.TVXf"));
      ASSERT_NE(e->Job, nullptr);
      EXPECT_NE(e->Job->LogText.find("The file " + rig.Folder / "a.zip" +
                                     " already exists and is kept; the download is saved as " +
                                     rig.Folder / "a1.zip" + "."),
                std::string::npos);
    } else {
      EXPECT_EQ(e->FileName, rig.Folder / "a.zip");
      EXPECT_EQ(TListRig::ReadFile(rig.Folder / "a.zip"), "new");
      EXPECT_FALSE(fs::exists(rig.Folder / "a.zip.TVXf"));
    }
  }
}

TEST(DownloadEntry, AWindowWithoutQuestionsSettlesAnExistingFileItself) {
  struct TCase {
    TUserPrompts::TExistingFileChoice Choice;
    std::string Target;  // where the new bytes end up; "" when they stay in the partial file
    bool Completed;
  };
  // a.zip and a1.zip are files, a2.zip is another download's name: a3.zip is free.
  const TCase cases[] = {
      {TUserPrompts::efReplace, "a.zip", true},
      {TUserPrompts::efKeep, "", false},
      {TUserPrompts::efSaveAside, "a3.zip", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Choice);
    TListRig rig;
    TListRig::WriteFile(rig.Folder / "a.zip", "old");
    TListRig::WriteFile(rig.Folder / "a1.zip", "older");
    rig.Add("a2.zip", true);
    TDownloadEntry* e = rig.Add("a.zip");
    rig.Window.Settle = c.Choice;
    rig.Finish(*e, "new");

    EXPECT_TRUE(rig.Window.Messages.empty());
    const std::pair<std::string, std::string> asked{rig.Folder / "a.zip", "a3.zip"};
    EXPECT_EQ(rig.Window.Settled, std::vector{asked});
    EXPECT_EQ(TListRig::ReadFile(rig.Folder / "a1.zip"), "older");
    EXPECT_EQ(rig.Window.Completions.size(), c.Completed ? 1u : 0u);
    if (c.Target.empty()) {
      EXPECT_EQ(TListRig::ReadFile(rig.Folder / "a.zip"), "old");
      EXPECT_TRUE(fs::exists(rig.Folder / "a.zip.TVXf"));
      continue;
    }
    EXPECT_EQ(TListRig::ReadFile(rig.Folder / c.Target), "new");
    EXPECT_EQ(e->FileName, rig.Folder / c.Target);
    EXPECT_EQ(e->GetFileName(), c.Target);
    EXPECT_FALSE(fs::exists(rig.Folder / "a.zip.TVXf"));
    if (c.Target != "a.zip") {
      EXPECT_EQ(TListRig::ReadFile(rig.Folder / "a.zip"), "old");
    }
    // The list keeps the name it was saved under.
    EXPECT_NE(TListRig::ReadFile(rig.ListPath()).find(rig.Folder / c.Target), std::string::npos);
  }
}

TEST(DownloadEntry, NumberedNamesPutTheNumberBeforeTheLastPoint) {
  const std::tuple<const char*, int, const char*> cases[] = {
      {"a.zip", 1, "a1.zip"},
      {"a.tar.gz", 2, "a.tar2.gz"},
      {"README", 1, "README1"},
      {".bashrc", 3, "3.bashrc"},
  };
  for (const auto& [name, number, numbered] : cases)
    EXPECT_EQ(NumberedFileName(name, number), numbered) << name;
}

TEST(DownloadEntry, ATargetThatWillNotGoIsNoSuccess) {
  TListRig rig;
  fs::create_directories(rig.Folder.Path() / "a.zip" / "inside");
  TDownloadEntry* e = rig.Add("a.zip");
  rig.Window.Answer = mrYes;  // replace it: the folder in its place cannot go
  rig.Finish(*e, "new");
  EXPECT_TRUE(rig.Window.Completions.empty());
  EXPECT_TRUE(fs::exists(rig.Folder / "a.zip.TVXf"));
}

TEST(DownloadEntry, AFailedRenameIsReported) {
  TListRig rig;
  TDownloadEntry* e = rig.Add("a.zip");
  rig.Fake.Advance(600);
  // The job's partial file goes before the job can finish.
  TTestDownloadJob* job = TListRig::JobOf(*e);
  job->SectionOfRange(0)->Receive("abc");
  fs::remove(job->PartFileName);
  job->SectionOfRange(0)->ServerClose();
  rig.Fake.Advance(600);
  ASSERT_EQ(rig.Window.Messages.size(), 1u);
  EXPECT_EQ(rig.Window.Messages[0].Icon, miError);
  EXPECT_EQ(rig.Window.Messages[0].Caption, Text(lsDownloadMessages, 20111));
  EXPECT_TRUE(rig.Window.Completions.empty());
}

TEST(DownloadEntry, AStartKeepsAnExistingPartialFileAndForgetsAVanishedOne) {
  TListRig rig;
  TDownloadEntry* e = rig.Add("a.zip", true);
  e->FileName = rig.Folder / "kept.zip";
  TListRig::WriteFile(e->FileName + kPartialSuffix, "");
  e->Queue();
  EXPECT_EQ(e->Job->TargetPath, rig.Folder / "kept.zip");

  TDownloadEntry* f = rig.Add("b.zip", true);
  f->FileName = rig.Folder / "gone.zip";
  f->Queue();
  EXPECT_EQ(f->FileName, "");
  EXPECT_EQ(f->Job->TargetPath, rig.Folder / "b.zip");
}

TEST(DownloadEntry, ProxiesComeFromTheSettingsOfTheAddressKind) {
  TListRig rig;
  rig.Options.UseHTTPProxy = true;
  rig.Options.HTTPProxyServer = "proxy.local";
  rig.Options.HTTPProxyPort = 3128;
  rig.Options.HTTPProxyUser = "pu";
  TDownloadEntry* http = rig.Add("a.zip");
  ASSERT_NE(http->ProxySettings, nullptr);
  EXPECT_EQ(http->ProxySettings->Server, "proxy.local");
  EXPECT_EQ(http->ProxySettings->Port, 3128u);
  EXPECT_EQ(http->ProxySettings->User, "pu");
  EXPECT_EQ(http->Job->Proxy, http->ProxySettings.get());

  TDownloadEntry* ftp =
      rig.List->Add("ftp://example.com/b.zip", rig.SaveDir(), "", "", false, "", "", "", false);
  EXPECT_EQ(ftp->ProxySettings, nullptr);
  EXPECT_EQ(ftp->Job->Proxy, nullptr);
}

TEST(DownloadEntry, ARedirectionToAnotherKindRestartsAfterHalfASecond) {
  TListRig rig;
  std::vector<std::string> addresses;
  rig.List->JobFactory = [&](TJobOwner& entry, const TURL& url) {
    addresses.push_back(url.FullURL);
    return std::make_unique<TTestDownloadJob>(&entry);
  };
  TDownloadEntry* e = rig.Add("a.zip");
  e->RestartAfterDelay("ftp://mirror.example.com/a.zip");
  EXPECT_EQ(e->URL, "ftp://mirror.example.com/a.zip");
  rig.Fake.Advance(499);
  EXPECT_EQ(addresses.size(), 1u);
  rig.Fake.Advance(1);
  EXPECT_EQ(addresses, (std::vector<std::string>{"http://example.com/a.zip",
                                                 "ftp://mirror.example.com/a.zip"}));
  EXPECT_EQ(e->State, dsDownloading);
}

TEST(DownloadEntry, ALoginIsStoredInTheEntryOrForTheWholeServer) {
  TListRig rig;
  TDownloadEntry* e = rig.Add("a.zip", true);
  e->SetLogin("alice", "pw", false);
  EXPECT_EQ(e->UseLogin, kEntryUsesLogin);
  EXPECT_TRUE(e->ParsedURL->UseLogin);
  EXPECT_EQ(e->ParsedURL->Password, "pw");
  EXPECT_EQ(e->State, dsDownloading);  // queued again
  EXPECT_NE(TListRig::ReadFile(rig.ListPath()).find("<User>" + ScramblePassword("alice")),
            std::string::npos);

  e->Stop();
  e->SetLogin("", "", false);
  EXPECT_EQ(e->UseLogin, 0);
  EXPECT_FALSE(e->ParsedURL->UseLogin);

  TSitePasswordList sites(rig.Folder / "1234.SPL");
  rig.Window.Sites = &sites;
  e->Stop();
  e->SetLogin("bob", "pw2", true);
  ASSERT_EQ(sites.SiteCount(), 1);
  EXPECT_EQ(sites.GetSiteAt(0)->Site, "example.com");
  EXPECT_EQ(sites.GetSiteAt(0)->User, "bob");
  EXPECT_EQ(e->User, "");  // the site manager supplies it now
}

TEST(DownloadEntry, AnEntryQueuedWhileItsJobStillStopsIsQueuedOnceTheStopIsDone) {
  for (const bool stoppedMeanwhile : {false, true}) {
    SCOPED_TRACE(stoppedMeanwhile ? "stopped again by the user" : "queued");
    TListRig rig;
    TDownloadEntry* e = rig.Add("a.zip");
    TTestDownloadJob* job = TListRig::JobOf(*e);
    ASSERT_NE(job, nullptr);
    rig.Fake.Advance(600);  // the housekeeping tick makes the section
    TTestSection* section = job->SectionOfRange(0);
    ASSERT_NE(section, nullptr);
    section->Receive("abc");
    section->DeferClose = true;  // its connection closes only when the test says so

    job->StopWithError();  // a refused login stops the job; its section is still closing
    ASSERT_EQ(e->State, dsErroring);
    e->SetLogin("alice", "pw", false);  // the user answers at once
    EXPECT_EQ(e->State, dsErroring);
    if (stoppedMeanwhile) e->Stop();

    section->Close();
    rig.Fake.Advance(600);
    EXPECT_EQ(e->State, stoppedMeanwhile ? dsError : dsDownloading);
  }
}

TEST(DownloadEntry, TheJobFollowsTheAddressKind) {
  TListRig rig;
  TDownloadEntry entry(0, false, &rig.Options, nullptr);
  EXPECT_NE(dynamic_cast<THTTPDownloadJob*>(
                CreateProtocolJob(entry, TURL("http://example.com/a.zip")).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<THTTPDownloadJob*>(CreateProtocolJob(entry, TURL("example.com/a")).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<TFTPDownloadJob*>(
                CreateProtocolJob(entry, TURL("ftp://example.com/a.zip")).get()),
            nullptr);
}

}  // namespace
