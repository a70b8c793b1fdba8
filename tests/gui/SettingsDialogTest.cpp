/*
 * Tests the settings dialog through the main form. TOptionsRig writes a store in which every
 * setting is off its default, prepares a temporary program folder and builds the main form on it.
 * It also hooks message boxes so that their texts are collected and answered with Answer.
 * kControls ties each control's object name to its setting, the value shown for that store, what a
 * user sets and what then ends up stored; Value and SetValue read and change controls as a user
 * would. Most tests open the dialog with Open, act inside it, and compare the fake registry store
 * before and after, along with side effects such as the autostart entry, started programs and
 * opened documents. A few tests build TSettingsDialog or TProgramOptions directly to check how
 * files and hand-edited values load.
 */
#include "gui/settings/SettingsDialog.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "GuiRig.h"
#include "MainWindowRig.h"
#include "app/Antivirus.h"
#include "app/AutoStart.h"
#include "app/BrowserBar.h"
#include "base/DateTime.h"
#include "base/ProgramRegistry.h"
#include "base/Scrambling.h"
#include "downloads/SitePasswordList.h"
#include "gui/ClipboardMonitor.h"
#include "gui/MainForm.h"
#include "gui/MessageDialog.h"
#include "platform/QtRuntimeTestSupport.h"

namespace fs = std::filesystem;

namespace {

// The key under the current-user root of the fake store where the tests read the program's
// settings. Stored lists every value under it.
constexpr const char* kProductKey = "\\Software\\Orvel\\Tarvex";

// The connection types of the tests' program folder; "Odd" suggests values that are none of
// the lists' choices.
constexpr const char* kTestTypes =
    "Slow#10 kbit/s#1#1#10000\n"
    "Fast#1 Gbit/s#8#10#200000\n"
    "Odd#unusual#12#0#12345\n";

// These paths exist only because TOptionsRig writes a small shell script to each, so either one
// passes the dialog's check that a scanner exists.
std::string ScannerA(const fs::path& folder) {
  return (folder / "scanner-a").string();
}
std::string ScannerB(const fs::path& folder) {
  return (folder / "scanner-b").string();
}

// A store in which every setting differs from its default.
void StoreNonDefaults(TProgramOptions& o, const fs::path& folder) {
  // SetDefaults runs first, so any field not assigned below starts from its default. The fields
  // assigned here are those that kControls checks.
  o.SetDefaults();
  o.LaunchOnStartup = true;
  o.URLClipboardMonitoring = false;
  o.IEInt = false;
  o.DownloadExtensions = "ZIP ISO";
  o.ConnectionType = 1;
  o.UseDialUp = true;
  o.DialUpConnectionName = "Mobile";
  o.DialUpNumberRedials = 25;
  o.DialUpUseNumberRedialsNotLimited = true;
  o.DialUpPauseBetweenRedial = 30;
  o.HoldQueueWhenMetered = true;
  o.DefaultSaveFolder = "/srv/files";
  o.MaxNumberSimultaneouslyDownloads = 7;
  o.MaxNumberSections = 2;
  o.MaxNumberRestartAttempt = 300;
  o.AntiFreezeTimerInterval = 240;
  o.AttemptPause = 60;
  o.MinSectionSize = 100000;
  o.ShowDownloadCompleteDialog = false;
  o.UseHTTPProxy = true;
  o.HTTPProxyServer = "proxy.example";
  o.HTTPProxyPort = 8080;
  o.HTTPProxyUser = "hu";
  o.HTTPProxyPassword = "hp";
  o.UseFTPProxy = true;
  o.FTPProxyServer = "ftp-proxy.example";
  o.FTPProxyPort = 2121;
  o.FTPProxyUser = "fu";
  o.FTPProxyPassword = "fp";
  o.UseFTPPASVMode = true;
  o.AutoHangUp = true;
  o.AutoShutDown = true;
  o.UseAntivirusCheckingWhenDownload = true;
  o.AntivirusFileName = ScannerA(folder);
  o.AntivirusFileNameParameters = "-v [FileName]";
  o.UseAutoFU = false;
  o.FUInterval = 20;
  o.UseStartShedule = true;
  // Mode 2 is shown as "Daily". The other cases show stored 1 as "On days of the week" and 0 as
  // "Once".
  o.SheduleMode = 2;
  o.SheduleDays = "246";
  o.SheduleDate = EncodeDateTime({2025, 12, 24});
  // Times are encoded on the date 1899-12-30, and their pickers show only the time, for example
  // 13:45:10.
  o.SheduleStartTime = EncodeDateTime({1899, 12, 30, 13, 45, 10});
  o.UseStopShedule = true;
  o.SheduleStopTime = EncodeDateTime({1899, 12, 30, 22, 0, 0});
  o.ShedulerAlwaysStop = false;
  o.SheduledShutDown = true;
  o.SheduledQuit = true;
  o.SheduledHangUp = true;
  o.SheduledUncheckFiles = true;
  o.IShowAddDialog = false;
  o.IShowProgressWindowOnBegin = false;
  o.IAskWhenDelete = false;
  o.IAddItemToBegin = true;
  o.ISortByDateWhenAppStart = true;
  o.IAutomaticallyDeleteDownloaded = true;
  // The dialog shows the entry text at index 5, and choosing another entry stores that entry's
  // index as text.
  o.UserAgentIndex = 5;
  // HTTPVer is kept as text. The check box shows "1" for "HTTP/1.1", and unticking it stores
  // "HTTP/1.0".
  o.HTTPVer = "HTTP/1.1";
  o.UseCookies = false;
  o.UseAutoRefferer = false;
  o.UseCheckLastModified = true;
}

// A program folder with both languages, the test's connection types and two scanner
// programs; the settings of a second run; the desktop's autostart folder of its own.
struct TOptionsRig {
  // The order matters: the languages, lists, types file and scanners must exist, and the store
  // must be saved, before FormCreate loads them. change adjusts the non-default store just before
  // it is saved. Every hooked message records its text and returns Answer, which a test may change
  // between openings. BarHelper names a file that is never written, so the browser box stays
  // hidden unless a test creates the helper.
  explicit TOptionsRig(const std::function<void(TProgramOptions&)>& change = {}) {
    MainWindowTestApplication();
    const fs::path folder = Folder.Path();
    fs::create_directories(folder / "Languages");
    fs::create_directories(folder / "lists");
    for (const char* name : {"English.lng", "Russian.lng"})
      fs::copy_file(SourceFile(std::string("data/Languages/") + name), folder / "Languages" / name);
    // Each types line has '#'-separated fields. The connection test reads them as name, speed
    // label, section count, download count and minimum section size; "Fast#1 Gbit/s#8#10#200000"
    // gives sections 8, downloads 10 and minimum section size 200000.
    std::ofstream(folder / "typeconn.cfg") << kTestTypes;
    for (const std::string& scanner : {ScannerA(folder), ScannerB(folder)})
      std::ofstream(scanner) << "#!/bin/sh\n";
    // The entries the fake platform reports as dial-up connections. "Mobile" is the stored one,
    // and "Modem" is what the tests switch to.
    Fake.DialUpEntryList = {"Modem", "Mobile"};
    TProgramOptions options(nullptr, &Fake.Store);
    StoreNonDefaults(options, folder);
    if (change) change(options);
    options.Save();
    Form = std::make_unique<TMainForm>();
    SetMainWindow(Form.get());
    SetMessageAnswerHook([this](const QString& caption, const QString& text) {
      Told.push_back(text);
      return Answer;
    });
    // FormCreate must succeed, or the main form holds no settings dialog for Dialog to return.
    EXPECT_TRUE(Form->FormCreate(folder.string() + "/", {}));
    Dialog().BarHelper = (folder / "no-helper-here").string();
  }
  // Tears down in reverse. The hook goes first, because its lambda captures this. Then the form is
  // destroyed, and finally the main window is pointed back at the fake one so that nothing is left
  // referring to the destroyed form.
  ~TOptionsRig() {
    SetMessageAnswerHook(nullptr);
    Form.reset();
    SetMainWindow(&Fake.Window);
  }

  // The pointer is dereferenced without a check, so this works only while the form holds a dialog;
  // FormDestroy sets it to null.
  TSettingsDialog& Dialog() { return *Form->OptionsForm(); }
  // Opens the dialog at page, runs inside while it is shown, and closes it by Cancel when
  // inside left it open.
  void Open(int page, const std::function<void(TSettingsDialog&)>& inside) {
    // Cancel is clicked only when the dialog is still visible. That way tests that close it
    // themselves, and tests whose OK was refused, all end with the dialog closed and the modal
    // loop returned.
    RunModal(
        [&] {
          Form->OpenOptionsDialog(page);
          return 0;
        },
        [&] {
          inside(Dialog());
          if (Dialog().isVisible()) Click("CancelSpeedButton");
        });
  }
  // A missing object name fails the test with that name in the message, and null is returned.
  template <typename T = QWidget>
  T* Control(const char* name) {
    T* control = Dialog().findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  void Click(const char* name) { Control<QPushButton>(name)->click(); }
  // Maps every value name under kProductKey to its text, so whole stores can be compared before
  // and after.
  std::map<std::string, std::string> Stored() {
    std::map<std::string, std::string> values;
    for (const std::string& name : Fake.Store.ValueNames(TRegistryRoot::CurrentUser, kProductKey))
      values[name] = Fake.Store.ReadString(TRegistryRoot::CurrentUser, kProductKey, name);
    return values;
  }
  std::string Stored(const char* name) {
    return Fake.Store.ReadString(TRegistryRoot::CurrentUser, kProductKey, name);
  }

  // Members are built in declaration order: Config needs Folder's path, so it follows Folder, and
  // Form comes last. Config points XDG_CONFIG_HOME at the temp folder's "config", which is where
  // the tests look for the autostart entry.
  TFakePlatform Fake;
  TTempFolder Folder;
  TEnvironmentOverride Config{"XDG_CONFIG_HOME", (Folder.Path() / "config").string()};
  std::unique_ptr<TMainForm> Form;
  std::vector<QString> Told;
  // Every hooked message is answered with this value unless a test changes it first.
  int Answer = mrOk;
};

// What a control shows, as text: check boxes "1"/"0", lists their text, the day list the
// digits of its ticked days.
QString Value(QWidget* w) {
  if (auto* c = qobject_cast<QCheckBox*>(w)) return c->isChecked() ? "1" : "0";
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* s = qobject_cast<QSpinBox*>(w)) return QString::number(s->value());
  if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
  if (auto* t = qobject_cast<QTimeEdit*>(w)) return t->time().toString("HH:mm:ss");
  if (auto* d = qobject_cast<QDateEdit*>(w)) return d->date().toString(Qt::ISODate);
  // Digits are 1-based row numbers, so ticks on the first and third rows give "13". This is the
  // same form the SheduleDays setting uses, such as "246".
  if (auto* l = qobject_cast<QListWidget*>(w)) {
    QString digits;
    for (int i = 0; i < l->count(); ++i) {
      if (l->item(i)->checkState() == Qt::Checked) digits += QString::number(i + 1);
    }
    return digits;
  }
  // A widget type not handled above fails the test and yields an empty string.
  ADD_FAILURE() << "no value for " << w->objectName().toStdString();
  return {};
}

// Clears by select-all and Backspace, then types key by key, so the field receives the edit events
// a keyboard would send. An empty text leaves the field empty.
void Type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

// Changes a control as the user does; a disabled control refuses, as it does the user.
void SetValue(QWidget* w, const QString& value) {
  // An ASSERT in a void function returns on failure, so a disabled control is never changed.
  ASSERT_TRUE(w->isEnabled()) << w->objectName().toStdString() << " is disabled";
  if (auto* check = qobject_cast<QCheckBox*>(w)) {
    // Toggled only when the state differs, and through click so that the box's signals run.
    if (check->isChecked() != (value == "1")) check->click();
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // Editable lists such as folders, numbers and scanner paths take typed text. Fixed lists are
    // chosen by their exact item text, and a text that is not present fails the test.
    if (c->isEditable()) {
      Type(c->lineEdit(), value);
    } else {
      const int row = c->findText(value);
      ASSERT_GE(row, 0) << value.toStdString();
      c->setCurrentIndex(row);
    }
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    Type(e, value);
  } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
    // Spin boxes, text areas and pickers are set directly rather than through key presses.
    s->setValue(value.toInt());
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
    m->setPlainText(value);
  } else if (auto* t = qobject_cast<QTimeEdit*>(w)) {
    t->setTime(QTime::fromString(value, "HH:mm:ss"));
  } else if (auto* d = qobject_cast<QDateEdit*>(w)) {
    d->setDate(QDate::fromString(value, Qt::ISODate));
  } else if (auto* l = qobject_cast<QListWidget*>(w)) {
    // A row is ticked when the text contains its 1-based number: "1357" ticks rows 1, 3, 5 and 7,
    // and "" unticks them all.
    for (int i = 0; i < l->count(); ++i)
      l->item(i)->setCheckState(value.contains(QString::number(i + 1)) ? Qt::Checked
                                                                       : Qt::Unchecked);
  }
}

struct TControlCase {
  const char* Control;
  const char* Setting;
  const char* Shown;   // for the non-default store; "$A": the first scanner
  const char* Set;     // what the user makes of it; null: left alone
  const char* Stored;  // then stored; "$B": the second scanner, "$D": the day number
  // When set, the store holds the value scrambled, and the tests unscramble it with
  // UnscramblePassword before comparing.
  bool Scrambled = false;
};

// Every control of every page, in an order a user can follow (a field is filled before
// the box that disables it is unticked).
const TControlCase kControls[] = {
    {"StartUpCheckBox", "LaunchOnStartup", "1", "0", "0"},
    {"URLMonitoringCheckBox", "URLClipboardMonitoring", "0", "1", "1"},
    {"IEIntegrCheckBox", "IEInt", "0", "1", "1"},
    {"DownloadExtensionsMemo", "DownloadExtensions", "ZIP ISO", "EXE\n7Z  TAR ", "EXE 7Z TAR"},
    {"TypeSpeedComboBox", "ConnectionType", "Slow", nullptr, "1"},
    {"UseDialUPCheckBox", "UseDialUp", "1", nullptr, "1"},
    {"ConnectionComboBox", "DialUpConnectionName", "Mobile", "Modem", "Modem"},
    {"DialUpNumberAttemptsNotLimitCheckBox", "DialUpUseNumberRedialsNotLimited", "1", "0", "0"},
    {"NumberRedialSpinEdit", "DialUpNumberRedials", "25", "40", "40"},
    {"PauseBetweenRedialSpinEdit", "DialUpPauseBetweenRedial", "30", "7", "7"},
    {"HoldQueueWhenMeteredCheckBox", "HoldQueueWhenMetered", "1", "0", "0"},
    {"SaveToComboBox", "DefaultSaveFolder", "/srv/files", "/data/downloads", "/data/downloads"},
    {"MaxDownloadsComboBox", "MaxNumberSimultaneouslyDownloads", "7", "2", "2"},
    {"MaxSectionsComboBox", "MaxNumberSections", "2", "6", "6"},
    {"MaxErrorsComboBox", "MaxNumberRestartAttempt", "300", "20", "20"},
    {"AntiFreezeTimerIntervalComboBox", "AntiFreezeTimerInterval", "240", "30", "30"},
    {"AttemptPauseComboBox", "AttemptPause", "60", "5", "5"},
    {"MinSectionSizeComboBox", "MinSectionSize", "100000", "10000", "10000"},
    {"ShowDownloadCompleteCheckBox", "ShowDownloadCompleteDialog", "0", "1", "1"},
    {"HTTPProxyServerComboBox", "HTTPProxyServer", "proxy.example", "127.0.0.1", "127.0.0.1"},
    {"HTTPProxyPortEdit", "HTTPProxyPort", "8080", "3129", "3129"},
    {"HTTPProxyUserEdit", "HTTPProxyUser", "hu", "hu2", "hu2", true},
    {"HTTPProxyPasswordEdit", "HTTPProxyPassword", "hp", "hp2", "hp2", true},
    {"UseHTTPProxyCheckBox", "UseHTTPProxy", "1", "0", "0"},
    {"FTPProxyServerComboBox", "FTPProxyServer", "ftp-proxy.example", "127.0.0.2", "127.0.0.2"},
    {"FTPProxyPortEdit", "FTPProxyPort", "2121", "21", "21"},
    {"FTPProxyUserEdit", "FTPProxyUser", "fu", "fu2", "fu2", true},
    {"FTPProxyPasswordEdit", "FTPProxyPassword", "fp", "fp2", "fp2", true},
    {"UseFTPProxyCheckBox", "UseFTPProxy", "1", "0", "0"},
    {"UseFTPPasvModeCheckBox", "UseFTPPASVMode", "1", "0", "0"},
    {"AutoHangUpCheckBox", "AutoHangUp", "1", "0", "0"},
    {"AutoShutDownCheckBox", "AutoShutDown", "1", "0", "0"},
    {"AntiVirusCheckBox", "UseAntivirusCheckingWhenDownload", "1", nullptr, "1"},
    {"AntivirusFileNameComboBox", "AntivirusFileName", "$A", "$B", "$B"},
    {"AntiVirusParametersEdit", "AntivirusFileNameParameters", "-v [FileName]", "--x [FileName]",
     "--x [FileName]"},
    {"UseFastUpdateCheckBox", "UseAutoFU", "0", "1", "1"},
    {"FUIntervalComboBox", "FUInterval", "20", "3", "3"},
    {"StartShCheckBox", "UseStartShedule", "1", nullptr, "1"},
    {"ShedulerWhenComboBox", "SheduleMode", "Daily", "On days of the week", "1"},
    {"DayShRxCheckListBox", "SheduleDays", "246", "1357", "1357"},
    {"DateShPicker", "SheduleDate", "2025-12-24", "2026-03-01", "$D"},
    {"TimeStartShPicker", "SheduleStartTime", "13:45:10", "06:07:08", "06:07:08"},
    {"StopShCheckBox", "UseStopShedule", "1", nullptr, "1"},
    {"TimeStopShPicker", "SheduleStopTime", "22:00:00", "23:30:00", "23:30:00"},
    {"AlwaysStopShCheckBox", "ShedulerAlwaysStop", "0", "1", "1"},
    {"ShutDownShCheckBox", "SheduledShutDown", "1", "0", "0"},
    {"QuitShCheckBox", "SheduledQuit", "1", "0", "0"},
    {"HangUpShCheckBox", "SheduledHangUp", "1", "0", "0"},
    {"SheduledUncheckFilesCheckBox", "SheduledUncheckFiles", "1", "0", "0"},
    {"IShowAddDialogCheckBox", "IShowAddDialog", "0", "1", "1"},
    {"IShowProgressWindowOnBeginCheckBox", "IShowProgressWindowOnBegin", "0", "1", "1"},
    {"IAskWhenDeleteCheckBox", "IAskWhenDelete", "0", "1", "1"},
    {"IAddItemToBeginCheckBox", "IAddItemToBegin", "1", "0", "0"},
    {"ISortByDateWhenAppStartCheckBox", "ISortByDateWhenAppStart", "1", "0", "0"},
    {"IAutomaticallyDeleteDownloadedCheckBox", "IAutomaticallyDeleteDownloaded", "1", "0", "0"},
    {"UserAgentComboBox", "UserAgentIndex", "Netscape Communicator 4.7", "Opera 6", "6"},
    {"UseHTTP1_1CheckBox", "HTTPVer", "1", "0", "HTTP/1.0"},
    {"UseCookiesCheckBox", "UseCookies", "0", "1", "1"},
    {"UseReffererCheckBox", "UseAutoRefferer", "0", "1", "1"},
    {"UseCheckLastModifiedCheckBox", "UseCheckLastModified", "1", "0", "0"},
};

// "$A" and "$B" become the scanner paths in this run's folder. "$D" becomes the encoded number for
// 2026-03-01 as text, the value the date picker's new date is stored as. Any other text is taken
// as UTF-8.
QString Expand(const char* text, const fs::path& folder) {
  const std::string t = text;
  if (t == "$A") return QString::fromStdString(ScannerA(folder));
  if (t == "$B") return QString::fromStdString(ScannerB(folder));
  if (t == "$D") return QString::number(static_cast<long long>(EncodeDateTime({2026, 3, 1})));
  return QString::fromUtf8(text);
}

// Entries with a null Set are skipped: the connection type, and the boxes that enable other
// controls. Those boxes stay ticked, so the controls they govern stay enabled. The kControls order
// is followed.
void ChangeEveryControl(TOptionsRig& rig) {
  for (const TControlCase& c : kControls) {
    if (c.Set == nullptr) continue;
    SCOPED_TRACE(c.Control);
    SetValue(rig.Control(c.Control), Expand(c.Set, rig.Folder.Path()));
  }
}

// Every control shows its Shown value for the non-default store. Apply starts disabled because
// nothing has changed yet, and opening the dialog raises no message.
TEST(SettingsDialog, EveryControlShowsItsStoredSetting) {
  TOptionsRig rig;
  rig.Open(TSettingsDialog::pgGeneral, [&](TSettingsDialog&) {
    for (const TControlCase& c : kControls) {
      SCOPED_TRACE(c.Control);
      EXPECT_EQ(Value(rig.Control(c.Control)), Expand(c.Shown, rig.Folder.Path()));
    }
    EXPECT_FALSE(rig.Control<QPushButton>("ApplySpeedButton")->isEnabled());
  });
  EXPECT_TRUE(rig.Told.empty());
}

// After every control is changed, Apply stores each value exactly. For example, the memo's
// "EXE\n7Z  TAR " becomes "EXE 7Z TAR": line breaks and runs of spaces are collapsed and the ends
// trimmed. Apply disables itself and leaves the dialog open. Saving the in-memory options
// afterwards must leave the store unchanged, so Apply updated both the options and the store.
TEST(SettingsDialog, ApplyStoresEveryChangedControlExactly) {
  TOptionsRig rig;
  rig.Open(TSettingsDialog::pgGeneral, [&](TSettingsDialog&) {
    ChangeEveryControl(rig);
    EXPECT_TRUE(rig.Control<QPushButton>("ApplySpeedButton")->isEnabled());
    rig.Click("ApplySpeedButton");
    EXPECT_FALSE(rig.Control<QPushButton>("ApplySpeedButton")->isEnabled());
    EXPECT_TRUE(rig.Dialog().isVisible());
  });
  // The streamed text is evaluated only when the check fails, so front() is read only when Told
  // holds a message.
  EXPECT_TRUE(rig.Told.empty()) << rig.Told.front().toStdString();
  for (const TControlCase& c : kControls) {
    SCOPED_TRACE(c.Control);
    std::string stored = rig.Stored(c.Setting);
    if (c.Scrambled) stored = UnscramblePassword(stored);
    EXPECT_EQ(QString::fromStdString(stored), Expand(c.Stored, rig.Folder.Path()));
  }
  // The settings in memory are what the store holds: saving them again changes nothing.
  const auto stored = rig.Stored();
  rig.Form->Options()->Save();
  EXPECT_EQ(rig.Stored(), stored);
}

// Each control is changed alone in a fresh opening, and OK must change exactly one value name: its
// own setting. The earlier rounds' changes stay in the store, so before is taken again each round.
TEST(SettingsDialog, EachControlStoresItsOwnSettingAndNoOther) {
  TOptionsRig rig;
  for (const TControlCase& c : kControls) {
    if (c.Set == nullptr) continue;
    SCOPED_TRACE(c.Control);
    const auto before = rig.Stored();
    rig.Open(TSettingsDialog::pgGeneral, [&](TSettingsDialog&) {
      SetValue(rig.Control(c.Control), Expand(c.Set, rig.Folder.Path()));
      rig.Click("OkSpeedButton");
    });
    std::vector<std::string> changed;
    for (const auto& [name, value] : rig.Stored()) {
      const auto old = before.find(name);
      // A value name that is new in the store counts as changed too.
      if (old == before.end() || old->second != value) changed.push_back(name);
    }
    EXPECT_EQ(changed, std::vector<std::string>{c.Setting});
    std::string stored = rig.Stored(c.Setting);
    if (c.Scrambled) stored = UnscramblePassword(stored);
    EXPECT_EQ(QString::fromStdString(stored), Expand(c.Stored, rig.Folder.Path()));
  }
  EXPECT_TRUE(rig.Told.empty());
}

// The entry is written first so that applying the unticked start box would remove it. After Cancel
// the store, the in-memory options, the clipboard monitor (off in the store) and the entry are all
// as before.
TEST(SettingsDialog, CancelStoresNothing) {
  TOptionsRig rig;
  const fs::path entry = rig.Folder.Path() / "config" / "autostart" / "tarvex.desktop";
  fs::create_directories(entry.parent_path());
  std::ofstream(entry) << "[Desktop Entry]\n";  // made when the box was ticked
  const auto before = rig.Stored();
  rig.Open(TSettingsDialog::pgGeneral, [&](TSettingsDialog&) {
    ChangeEveryControl(rig);
    rig.Click("CancelSpeedButton");
  });
  EXPECT_EQ(rig.Stored(), before);
  rig.Form->Options()->Save();  // the settings in memory are untouched as well
  EXPECT_EQ(rig.Stored(), before);
  EXPECT_FALSE(rig.Form->ClipboardMonitor()->Enabled());
  EXPECT_TRUE(fs::exists(entry));
}

// A fresh rig is used for each case. A bad value is refused on OK with one message, and the dialog
// stays open on the page of the bad control. Nothing at all is stored, not even the valid
// start-box change made first, so LaunchOnStartup stays true in memory and the autostart entry
// stays on disk. The cases cover ports outside 1 to 65535, non-numeric, empty or zero ports, and
// save folders that are not full paths, "~/Downloads" included.
TEST(SettingsDialog, InvalidInputIsRefusedAndNothingIsStored) {
  const struct {
    const char* Name;
    const char* Control;
    const char* Value;
    int Page;
    const char* Message;
  } cases[] = {
      {"letters in a port", "HTTPProxyPortEdit", "80a", TSettingsDialog::pgProxy,
       "The port of a proxy server is a number from 1 to 65535."},
      {"a port out of range", "FTPProxyPortEdit", "65536", TSettingsDialog::pgProxy,
       "The port of a proxy server is a number from 1 to 65535."},
      {"port 0", "HTTPProxyPortEdit", "0", TSettingsDialog::pgProxy,
       "The port of a proxy server is a number from 1 to 65535."},
      {"an empty port", "FTPProxyPortEdit", "", TSettingsDialog::pgProxy,
       "The port of a proxy server is a number from 1 to 65535."},
      {"a relative save folder", "SaveToComboBox", "downloads/new", TSettingsDialog::pgDownloads,
       "Enter the save folder as a full path."},
      {"a home-relative save folder", "SaveToComboBox", "~/Downloads", TSettingsDialog::pgDownloads,
       "Enter the save folder as a full path."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOptionsRig rig;
    // The store says "start with the session": the entry that it made is there.
    const fs::path entry = rig.Folder.Path() / "config" / "autostart" / "tarvex.desktop";
    fs::create_directories(entry.parent_path());
    std::ofstream(entry) << "[Desktop Entry]\n";
    const auto before = rig.Stored();
    rig.Open(TSettingsDialog::pgGeneral, [&](TSettingsDialog& dialog) {
      SetValue(rig.Control("StartUpCheckBox"), "0");  // a valid change that must wait too
      SetValue(rig.Control(c.Control), c.Value);
      rig.Click("OkSpeedButton");
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.CurrentPage(), c.Page);
    });
    ASSERT_EQ(rig.Told.size(), 1u);
    EXPECT_EQ(rig.Told[0], c.Message);
    EXPECT_EQ(rig.Stored(), before);
    EXPECT_TRUE(rig.Form->Options()->LaunchOnStartup);
    EXPECT_TRUE(fs::exists(entry));
  }
}

// The store starts with the box off. Ticking it and pressing OK writes the desktop entry with an
// Exec line of the program's path plus " -autorun" and stores "1". Unticking it and pressing OK
// deletes the file and stores "0".
TEST(SettingsDialog, StartOnLoginWritesAndRemovesTheAutostartEntry) {
  TOptionsRig rig([](TProgramOptions& o) { o.LaunchOnStartup = false; });
  const fs::path entry = rig.Folder.Path() / "config" / "autostart" / "tarvex.desktop";
  rig.Open(0, [&](TSettingsDialog&) {
    SetValue(rig.Control("StartUpCheckBox"), "1");
    rig.Click("OkSpeedButton");
  });
  ASSERT_TRUE(fs::exists(entry));
  std::ifstream in(entry);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The program's real path, wherever it was started from.
  EXPECT_NE(text.find("\nExec=" + ProgramFilePath() + " -autorun\n"), std::string::npos) << text;
  EXPECT_EQ(rig.Stored("LaunchOnStartup"), "1");

  rig.Open(0, [&](TSettingsDialog&) {
    EXPECT_EQ(Value(rig.Control("StartUpCheckBox")), "1");
    SetValue(rig.Control("StartUpCheckBox"), "0");
    rig.Click("OkSpeedButton");
  });
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(rig.Stored("LaunchOnStartup"), "0");
}

// The store starts with monitoring off. Each Apply switches the monitor at once, while the dialog
// is still open.
TEST(SettingsDialog, ClipboardMonitoringFollowsAtOnce) {
  TOptionsRig rig;
  ASSERT_FALSE(rig.Form->ClipboardMonitor()->Enabled());
  rig.Open(0, [&](TSettingsDialog& dialog) {
    SetValue(rig.Control("URLMonitoringCheckBox"), "1");
    rig.Click("ApplySpeedButton");
    EXPECT_TRUE(rig.Form->ClipboardMonitor()->Enabled());  // before the dialog closes
    SetValue(rig.Control("URLMonitoringCheckBox"), "0");
    rig.Click("ApplySpeedButton");
    EXPECT_FALSE(rig.Form->ClipboardMonitor()->Enabled());
  });
}

// The Default button fills the memo with DefaultExtensions. This counts as a change, enabling
// Apply, and OK stores exactly that text.
TEST(SettingsDialog, DefaultPutsTheBuiltInExtensionsBack) {
  TOptionsRig rig;
  rig.Open(0, [&](TSettingsDialog&) {
    rig.Click("ResetToDefaultExtSpeedButton");
    EXPECT_EQ(Value(rig.Control("DownloadExtensionsMemo")).toStdString(),
              rig.Form->Options()->DefaultExtensions);
    EXPECT_TRUE(rig.Control("ApplySpeedButton")->isEnabled());
    rig.Click("OkSpeedButton");
  });
  EXPECT_EQ(rig.Stored("DownloadExtensions"), rig.Form->Options()->DefaultExtensions);
}

// FormDestroy inside the modal loop ends the dialog without applying it. The form drops the
// dialog, and the unsaved tick leaves the stored "0" from StoreNonDefaults.
TEST(SettingsDialog, TheProgramMayEndWhileTheDialogIsOpen) {
  TOptionsRig rig;
  RunModal(
      [&] {
        rig.Form->OpenOptionsDialog(0);
        return 0;
      },
      [&] {
        SetValue(rig.Control("IAskWhenDeleteCheckBox"), "1");
        rig.Form->FormDestroy();  // as the tray's Exit does
      });
  EXPECT_EQ(rig.Form->OptionsForm(), nullptr);
  EXPECT_EQ(rig.Stored("IAskWhenDelete"), "0");
}

// At least 75 controls must be found, which shows the walk reaches every page. Each check then
// returns the names of the controls it faults, and every such list must be empty.
TEST(SettingsDialog, EveryControlIsNamedForScreenReadersAndReachedByTab) {
  TOptionsRig rig;
  rig.Open(0, [&](TSettingsDialog& dialog) {
    EXPECT_GE(UserControls(dialog).size(), 75u);  // the walk reaches the pages
    EXPECT_EQ(ControlsWithoutNames(dialog), std::vector<std::string>{});
    EXPECT_EQ(ReadOnlyFieldsAnnouncedEditable(dialog), std::vector<std::string>{});
    EXPECT_EQ(ControlsOutOfKeyboardReach(dialog), std::vector<std::string>{});
  });
}

// Each command's page number opens its page: 0, 4, 6 and 7 map to the sheets listed. The
// out-of-range 8 and -1 both fall back to the general sheet.
TEST(SettingsDialog, TheCommandsOpenTheirPages) {
  const struct {
    int Asked;
    const char* Shown;
  } cases[] = {{0, "GeneralTabSheet"}, {4, "AutoTabSheet"},    {6, "ShedulerTabSheet"},
               {7, "OtherTabSheet"},   {8, "GeneralTabSheet"}, {-1, "GeneralTabSheet"}};
  TOptionsRig rig;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Asked);
    rig.Open(c.Asked, [&](TSettingsDialog& dialog) {
      EXPECT_EQ(dialog.findChild<QStackedWidget*>("PageControl")->currentWidget()->objectName(),
                c.Shown);
    });
  }
}

// The main window is hidden first, and UpdateActions runs so that the action's enabled state is
// current. Triggering the action must show the main window before the dialog appears over it.
TEST(SettingsDialog, TheOptionsCommandShowsAHiddenMainWindowFirst) {
  TOptionsRig rig;
  rig.Form->FormShow();
  rig.Form->ShowMinimizeExecute();  // hidden (or minimised without a tray)
  ASSERT_FALSE(rig.Form->MainWindowShown());
  QAction* command = rig.Form->findChild<QAction*>("OptionsAction");
  rig.Form->UpdateActions();
  ASSERT_TRUE(command->isEnabled());
  RunModal(
      [&] {
        command->trigger();
        return 0;
      },
      [&] {
        EXPECT_TRUE(rig.Form->MainWindowShown());
        EXPECT_TRUE(rig.Dialog().isVisible());
        rig.Click("CancelSpeedButton");
      });
}

// Choosing a type sets the speed label and the three download numbers from the types file. Numbers
// outside the lists' choices take the nearest: 12 sections become 8, 0 downloads become 1, and
// 12345 becomes 10000. The header row shows "Unknown". A change the user makes after choosing a
// type decides: Fast followed by sections 3 stores type 2 (the header is row 0, Slow 1, Fast 2),
// sections 3 and downloads 10. Reopening keeps sections at 3 and Apply off, so the type is not
// applied again when the dialog opens.
TEST(SettingsDialog, ChoosingAConnectionTypeSetsTheDownloadNumbersOnce) {
  TOptionsRig rig;
  rig.Open(TSettingsDialog::pgConnection, [&](TSettingsDialog& dialog) {
    ASSERT_EQ(dialog.ConnectionTypes().size(), 3u);
    auto* types = rig.Control<QComboBox>("TypeSpeedComboBox");
    EXPECT_EQ(types->itemText(0), "-= Choose your connection type =-");
    EXPECT_EQ(rig.Control<QLabel>("SpeedLabel")->text(), "10 kbit/s");
    SetValue(types, "Fast");
    EXPECT_EQ(rig.Control<QLabel>("SpeedLabel")->text(), "1 Gbit/s");
    EXPECT_EQ(Value(rig.Control("MaxSectionsComboBox")), "8");
    EXPECT_EQ(Value(rig.Control("MaxDownloadsComboBox")), "10");
    EXPECT_EQ(Value(rig.Control("MinSectionSizeComboBox")), "200000");
    // Values that are none of the choices take the nearest one.
    SetValue(types, "Odd");
    EXPECT_EQ(Value(rig.Control("MaxSectionsComboBox")), "8");
    EXPECT_EQ(Value(rig.Control("MaxDownloadsComboBox")), "1");
    EXPECT_EQ(Value(rig.Control("MinSectionSizeComboBox")), "10000");
    SetValue(types, "-= Choose your connection type =-");
    EXPECT_EQ(rig.Control<QLabel>("SpeedLabel")->text(), "Unknown");
    SetValue(types, "Fast");
    SetValue(rig.Control("MaxSectionsComboBox"), "3");  // the user's own choice after the type
    rig.Click("OkSpeedButton");
  });
  EXPECT_EQ(rig.Stored("ConnectionType"), "2");
  EXPECT_EQ(rig.Stored("MaxNumberSections"), "3");
  EXPECT_EQ(rig.Stored("MaxNumberSimultaneouslyDownloads"), "10");
  rig.Open(TSettingsDialog::pgConnection, [&](TSettingsDialog&) {
    EXPECT_EQ(Value(rig.Control("TypeSpeedComboBox")), "Fast");
    EXPECT_EQ(Value(rig.Control("MaxSectionsComboBox")), "3");
    EXPECT_FALSE(rig.Control<QPushButton>("ApplySpeedButton")->isEnabled());
  });
}

TEST(SettingsDialog, ABrokenTypesFileIsReportedAndTheTypesBeforeTheBadLineOffered) {
  TTempFolder folder;
  MainWindowTestApplication();
  TFakePlatform fake;
  std::ofstream(folder / "typeconn.cfg")
      << "Slow#1#1#1#10000\nBad#2#two#1#10000\nLate#3#3#1#10000\n";
  TMainForm form;
  SetMainWindow(&form);
  std::vector<QString> told;
  SetMessageAnswerHook([&](const QString&, const QString& text) {
    told.push_back(text);
    return static_cast<int>(mrOk);
  });
  {
    TSettingsDialog dialog(&form, folder.Path().string() + "/");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].contains("line 2")) << told[0].toStdString();
    ASSERT_EQ(dialog.ConnectionTypes().size(), 1u);
    EXPECT_EQ(dialog.findChild<QComboBox*>("TypeSpeedComboBox")->count(), 2);
  }
  fs::remove(folder / "typeconn.cfg");
  {
    TSettingsDialog dialog(&form, folder.Path().string() + "/");
    EXPECT_EQ(told.size(), 1u);  // a missing file is no error
    EXPECT_EQ(dialog.findChild<QComboBox*>("TypeSpeedComboBox")->count(), 0);
  }
  SetMessageAnswerHook(nullptr);
  SetMainWindow(&fake.Window);
}

// Each case writes one out-of-range or malformed value straight into the store, reloads, and
// expects the control to show the nearest offered value, which OK then stores. Examples: 9
// sections become 8, port 99999 or -1 becomes 3128, user agent 12 becomes row 0, and an empty
// redial count becomes 10. With the start schedule off, the store's past date cannot refuse OK
// when a case turns the mode into Once.
TEST(SettingsDialog, HandEditedSettingsOpenCorrectedAndApplyStoresOnlyUsableValues) {
  // Values Load takes without a check; the dialog shows the nearest value it offers.
  const struct {
    const char* Setting;
    const char* Stored;
    const char* Control;
    const char* Shown;
    const char* Saved;
  } cases[] = {
      {"MaxNumberSections", "9", "MaxSectionsComboBox", "8", "8"},
      {"MaxNumberSimultaneouslyDownloads", "0", "MaxDownloadsComboBox", "1", "1"},
      {"MaxNumberRestartAttempt", "999999", "MaxErrorsComboBox", "500", "500"},
      {"AntiFreezeTimerInterval", "-5", "AntiFreezeTimerIntervalComboBox", "20", "20"},
      {"AttemptPause", "1000", "AttemptPauseComboBox", "120", "120"},
      {"MinSectionSize", "12345", "MinSectionSizeComboBox", "10000", "10000"},
      {"FUInterval", "0", "FUIntervalComboBox", "1", "1"},
      {"ConnectionType", "99", "TypeSpeedComboBox", "-= Choose your connection type =-", "0"},
      {"SheduleMode", "7", "ShedulerWhenComboBox", "Once", "0"},
      {"SheduleDays", "9x2", "DayShRxCheckListBox", "2", "2"},
      {"HTTPProxyPort", "99999", "HTTPProxyPortEdit", "3128", "3128"},
      {"FTPProxyPort", "-1", "FTPProxyPortEdit", "3128", "3128"},
      {"DialUpNumberRedials", "0", "NumberRedialSpinEdit", "1", "1"},
      {"DialUpPauseBetweenRedial", "1", "PauseBetweenRedialSpinEdit", "2", "2"},
      {"UserAgentIndex", "12", "UserAgentComboBox", "Tarvex", "0"},
      {"HTTPVer", "HTTP/2", "UseHTTP1_1CheckBox", "0", "HTTP/1.0"},
      {"DialUpNumberRedials", "", "NumberRedialSpinEdit", "10", "10"},  // missing: its fallback
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Setting + std::string("=") + c.Stored);
    TOptionsRig rig([](TProgramOptions& o) { o.UseStartShedule = false; });
    // Writes the raw text under the program's key, and Load then takes it without a check.
    TProgramRegistry("Tarvex", &rig.Fake.Store).WriteValue(c.Setting, c.Stored);
    rig.Form->Options()->Load();
    rig.Open(0, [&](TSettingsDialog&) {
      EXPECT_EQ(Value(rig.Control(c.Control)), QString::fromUtf8(c.Shown));
      rig.Click("OkSpeedButton");
    });
    EXPECT_EQ(rig.Stored(c.Setting), c.Saved);
    // And the program takes it on its next start: no fail-over to the defaults.
    TProgramOptions next(nullptr, &rig.Fake.Store);
    next.Load();
    // StoreNonDefaults set this to true, so reading true shows that the corrected store loads as a
    // whole rather than falling back to defaults.
    EXPECT_TRUE(next.LaunchOnStartup);  // a default would be false
  }
}

// Two outcomes are shown. With the check ticked and an empty scanner, OK unticks the check and
// says so, stores the rest (IAskWhenDelete "1"), and keeps the dialog open. A scanner path that
// does not exist brings a message naming it and a switch to the automation page. The scanner keeps
// its stored "" while IAskWhenDelete's "0" is still stored.
TEST(SettingsDialog, TheVirusCheckNeedsAScannerThatExists) {
  TOptionsRig rig;
  rig.Open(TSettingsDialog::pgAutomation, [&](TSettingsDialog& dialog) {
    SetValue(rig.Control("AntivirusFileNameComboBox"), "");
    SetValue(rig.Control("IAskWhenDeleteCheckBox"), "1");
    rig.Click("OkSpeedButton");
    EXPECT_TRUE(dialog.isVisible());  // kept open, the rest saved
    EXPECT_EQ(Value(rig.Control("AntiVirusCheckBox")), "0");
  });
  ASSERT_EQ(rig.Told.size(), 1u);
  EXPECT_EQ(rig.Told[0],
            "No virus scanner is set, so the virus check has been switched off. Choose the "
            "scanner program first.");
  EXPECT_EQ(rig.Stored("UseAntivirusCheckingWhenDownload"), "0");
  EXPECT_EQ(rig.Stored("IAskWhenDelete"), "1");

  rig.Told.clear();
  const std::string missing = (rig.Folder.Path() / "no-scanner").string();
  rig.Open(TSettingsDialog::pgGeneral, [&](TSettingsDialog& dialog) {
    SetValue(rig.Control("AntivirusFileNameComboBox"), QString::fromStdString(missing));
    SetValue(rig.Control("IAskWhenDeleteCheckBox"), "0");
    rig.Click("OkSpeedButton");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.CurrentPage(), TSettingsDialog::pgAutomation);
  });
  ASSERT_EQ(rig.Told.size(), 1u);
  EXPECT_EQ(rig.Told[0].toStdString(), "The virus scanner " + missing + " does not exist.");
  EXPECT_EQ(rig.Stored("AntivirusFileName"), "");  // as it was
  EXPECT_EQ(rig.Stored("IAskWhenDelete"), "0");
}

// With the mode Once, OK is accepted only when the date plus time lies strictly after the fake
// clock. One second later or the next day passes; the same second or earlier brings one message,
// keeps the dialog open and leaves UseStartShedule at "0". The start time is stored as "HH:MM:SS"
// text either way.
TEST(SettingsDialog, AOneTimeStartMustLieInTheFuture) {
  const struct {
    const char* Name;
    const char* Date;
    const char* Time;
    bool Accepted;
  } cases[] = {
      // The fake clock stands at 2026-01-05 10:00:00.
      {"later today", "2026-01-05", "10:00:01", true},
      {"tomorrow", "2026-01-06", "09:00:00", true},
      {"now", "2026-01-05", "10:00:00", false},
      {"earlier today", "2026-01-05", "09:59:59", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOptionsRig rig([](TProgramOptions& o) { o.UseStartShedule = false; });
    rig.Open(TSettingsDialog::pgSchedule, [&](TSettingsDialog& dialog) {
      SetValue(rig.Control("StartShCheckBox"), "1");
      SetValue(rig.Control("ShedulerWhenComboBox"), "Once");
      SetValue(rig.Control("DateShPicker"), c.Date);
      SetValue(rig.Control("TimeStartShPicker"), c.Time);
      rig.Click("OkSpeedButton");
      EXPECT_EQ(dialog.isVisible(), !c.Accepted);
    });
    EXPECT_EQ(rig.Stored("UseStartShedule"), c.Accepted ? "1" : "0");
    EXPECT_EQ(rig.Stored("SheduleStartTime"), c.Time);
    EXPECT_EQ(rig.Told.size(), c.Accepted ? 0u : 1u);
    if (!c.Accepted) {
      EXPECT_TRUE(rig.Told[0].startsWith("The start time ")) << rig.Told[0].toStdString();
    }
  }
}

// With no day ticked, the start is switched off without a message, and the empty day list is
// stored.
TEST(SettingsDialog, DaysModeWithoutADaySwitchesTheStartOff) {
  TOptionsRig rig;
  rig.Open(TSettingsDialog::pgSchedule, [&](TSettingsDialog&) {
    SetValue(rig.Control("ShedulerWhenComboBox"), "On days of the week");
    SetValue(rig.Control("DayShRxCheckListBox"), "");
    rig.Click("OkSpeedButton");
  });
  EXPECT_EQ(rig.Stored("UseStartShedule"), "0");
  EXPECT_EQ(rig.Stored("SheduleDays"), "");
  EXPECT_TRUE(rig.Told.empty());
}

// Both boxes start unticked, which disables the mode list, stop time and stop actions. The stop
// box enables its time and actions, but the mode list follows only the start box. Once shows the
// date picker, its today button and "Date:". Days shows the list and "Days:". Daily hides all of
// them. The now button copies the fake clock's time.
TEST(SettingsDialog, ScheduleControlsFollowTheirBoxesAndTheMode) {
  TOptionsRig rig([](TProgramOptions& o) {
    o.UseStartShedule = false;
    o.UseStopShedule = false;
  });
  rig.Open(TSettingsDialog::pgSchedule, [&](TSettingsDialog&) {
    auto enabled = [&](const char* name) { return rig.Control(name)->isEnabled(); };
    EXPECT_FALSE(enabled("ShedulerWhenComboBox"));
    EXPECT_FALSE(enabled("TimeStopShPicker"));
    EXPECT_FALSE(enabled("ShutDownShCheckBox"));
    SetValue(rig.Control("StopShCheckBox"), "1");
    EXPECT_TRUE(enabled("TimeStopShPicker"));
    EXPECT_TRUE(enabled("AlwaysStopShCheckBox"));
    EXPECT_TRUE(enabled("ShutDownShCheckBox"));
    EXPECT_TRUE(enabled("HangUpShCheckBox"));
    EXPECT_FALSE(enabled("ShedulerWhenComboBox"));
    SetValue(rig.Control("StartShCheckBox"), "1");
    const struct {
      const char* Mode;
      bool Date, Days, Label;
      const char* LabelText;
    } modes[] = {{"Once", true, false, true, "Date:"},
                 {"On days of the week", false, true, true, "Days:"},
                 {"Daily", false, false, false, ""}};
    for (const auto& m : modes) {
      SCOPED_TRACE(m.Mode);
      SetValue(rig.Control("ShedulerWhenComboBox"), m.Mode);
      EXPECT_EQ(rig.Control("DateShPicker")->isVisibleTo(&rig.Dialog()), m.Date);
      EXPECT_EQ(rig.Control("CurrDateShSpeedButton")->isVisibleTo(&rig.Dialog()), m.Date);
      EXPECT_EQ(rig.Control("DayShRxCheckListBox")->isVisibleTo(&rig.Dialog()), m.Days);
      EXPECT_EQ(rig.Control("DayShLabel")->isVisibleTo(&rig.Dialog()), m.Label);
      if (m.Label) {
        EXPECT_EQ(rig.Control<QLabel>("DayShLabel")->text(), m.LabelText);
      }
    }
    rig.Click("CurrTimeSh1SpeedButton");
    EXPECT_EQ(Value(rig.Control("TimeStartShPicker")), "10:00:00");  // the fake clock's time
  });
}

// Dial-up is made unavailable after the rig is built and before the dialog opens. The box then
// shows off and disabled although the store has it on, and the connection list and scheduled
// hang-up are off too. Ticking auto hang-up is undone. One message in all, and OK stores all three
// as "0".
TEST(SettingsDialog, WithoutDialUpItsControlsAreOffAndHangUpIsRefused) {
  TOptionsRig rig;
  rig.Fake.DialUpIsAvailable = false;
  rig.Open(TSettingsDialog::pgAutomation, [&](TSettingsDialog&) {
    EXPECT_EQ(Value(rig.Control("UseDialUPCheckBox")), "0");
    EXPECT_FALSE(rig.Control("UseDialUPCheckBox")->isEnabled());
    EXPECT_FALSE(rig.Control("ConnectionComboBox")->isEnabled());
    EXPECT_EQ(Value(rig.Control("HangUpShCheckBox")), "0");
    EXPECT_FALSE(rig.Control("HangUpShCheckBox")->isEnabled());
    SetValue(rig.Control("AutoHangUpCheckBox"), "0");
    SetValue(rig.Control("AutoHangUpCheckBox"), "1");
    EXPECT_EQ(Value(rig.Control("AutoHangUpCheckBox")), "0");
    rig.Click("OkSpeedButton");
  });
  ASSERT_EQ(rig.Told.size(), 1u);
  EXPECT_TRUE(rig.Told[0].startsWith("Dial-up connections are not available"));
  EXPECT_EQ(rig.Stored("UseDialUp"), "0");
  EXPECT_EQ(rig.Stored("AutoHangUp"), "0");
  EXPECT_EQ(rig.Stored("SheduledHangUp"), "0");
}

// The login fields read and write through GetDialParams and SetDialParams, which are replaced here
// by a map. Choosing Modem fills in "mu" and "mp". Editing the password enables the dial-up Apply,
// which writes the password at once and disables itself. The dialog is then cancelled, so
// UseDialUp stays "0" while the new password remains written.
TEST(SettingsDialog, DialUpControlsFollowTheBoxTheChoiceAndTheLimit) {
  std::map<std::string, std::pair<std::string, std::string>> logins{{"Modem", {"mu", "mp"}}};
  TOptionsRig rig([](TProgramOptions& o) { o.UseDialUp = false; });
  rig.Dialog().GetDialParams = [&](const std::string& entry, std::string& user,
                                   std::string& password) {
    user = logins[entry].first;
    password = logins[entry].second;
    return true;
  };
  rig.Dialog().SetDialParams = [&](const std::string& entry, const std::string& user,
                                   const std::string& password) {
    logins[entry] = {user, password};
    return true;
  };
  rig.Open(TSettingsDialog::pgConnection, [&](TSettingsDialog&) {
    auto enabled = [&](const char* name) { return rig.Control(name)->isEnabled(); };
    EXPECT_FALSE(enabled("ConnectionComboBox"));
    EXPECT_FALSE(enabled("DialUpLoginEdit"));
    SetValue(rig.Control("UseDialUPCheckBox"), "1");
    EXPECT_EQ(Value(rig.Control("ConnectionComboBox")), "Mobile");  // the stored one
    EXPECT_TRUE(enabled("DialUpLoginEdit"));
    EXPECT_FALSE(enabled("NumberRedialSpinEdit"));  // not limited
    SetValue(rig.Control("DialUpNumberAttemptsNotLimitCheckBox"), "0");
    EXPECT_TRUE(enabled("NumberRedialSpinEdit"));
    SetValue(rig.Control("ConnectionComboBox"), "Modem");
    EXPECT_EQ(Value(rig.Control("DialUpLoginEdit")), "mu");
    EXPECT_EQ(Value(rig.Control("DialUpPasswordEdit")), "mp");
    EXPECT_FALSE(enabled("DialUpApplySpeedButton"));
    SetValue(rig.Control("DialUpPasswordEdit"), "new");
    EXPECT_TRUE(enabled("DialUpApplySpeedButton"));
    rig.Click("DialUpApplySpeedButton");
    EXPECT_FALSE(enabled("DialUpApplySpeedButton"));
  });
  EXPECT_EQ(logins["Modem"].second, "new");
  EXPECT_EQ(rig.Stored("UseDialUp"), "0");  // the dialog itself was cancelled
}

// The box is hidden while BarHelper names no file. Once the helper exists, the box shows the
// registered state from the store. Ticking it and pressing Apply twice then OK starts the helper
// only once, with "register". After SetBarRegistered, unticking starts it with "unregister". So
// the helper runs only when the box differs from the registered state.
TEST(SettingsDialog, TheBrowserBoxRegistersOnlyOnAChange) {
  TOptionsRig rig;
  rig.Open(0, [&](TSettingsDialog&) {
    EXPECT_FALSE(rig.Control("ShowTVXBarCheckBox")->isVisibleTo(&rig.Dialog()));
  });
  const std::string helper = (rig.Folder.Path() / "tvx-browser-register").string();
  std::ofstream(helper) << "#!/bin/sh\n";
  rig.Dialog().BarHelper = helper;
  rig.Open(0, [&](TSettingsDialog&) {
    EXPECT_TRUE(rig.Control("ShowTVXBarCheckBox")->isVisibleTo(&rig.Dialog()));
    EXPECT_EQ(Value(rig.Control("ShowTVXBarCheckBox")), "0");
    SetValue(rig.Control("ShowTVXBarCheckBox"), "1");
    rig.Click("ApplySpeedButton");
    rig.Click("ApplySpeedButton");
    rig.Click("OkSpeedButton");
  });
  ASSERT_EQ(rig.Fake.StartedPrograms.size(), 1u);
  EXPECT_EQ(rig.Fake.StartedPrograms[0].Program, helper);
  EXPECT_EQ(rig.Fake.StartedPrograms[0].Arguments, std::vector<std::string>{"register"});

  SetBarRegistered(rig.Fake.Store, true);  // what the helper does
  rig.Open(0, [&](TSettingsDialog&) {
    EXPECT_EQ(Value(rig.Control("ShowTVXBarCheckBox")), "1");
    SetValue(rig.Control("ShowTVXBarCheckBox"), "0");
    rig.Click("OkSpeedButton");
  });
  ASSERT_EQ(rig.Fake.StartedPrograms.size(), 2u);
  EXPECT_EQ(rig.Fake.StartedPrograms[1].Arguments, std::vector<std::string>{"unregister"});
}

// PATH is narrowed to a folder holding one executable scanner, and owner_all makes the file
// executable. Ticking the check with no scanner set asks once, naming that path. No leaves the
// field empty and Open's Cancel closes the dialog. Yes fills in the path and its parameters, and
// OK stores them.
TEST(SettingsDialog, AnInstalledScannerIsOfferedAndItsParametersFilledIn) {
  TOptionsRig rig([](TProgramOptions& o) {
    o.UseAntivirusCheckingWhenDownload = false;
    o.AntivirusFileName.clear();
    o.AntivirusFileNameParameters.clear();
  });
  const fs::path bin = rig.Folder.Path() / "bin";
  fs::create_directories(bin);
  const fs::path clamscan = bin / "clamscan";
  std::ofstream(clamscan) << "#!/bin/sh\n";
  fs::permissions(clamscan, fs::perms::owner_all);
  TEnvironmentOverride path("PATH", bin.string());
  for (const int answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    rig.Answer = answer;
    rig.Told.clear();
    rig.Open(TSettingsDialog::pgAutomation, [&](TSettingsDialog&) {
      SetValue(rig.Control("AntiVirusCheckBox"), "1");
      ASSERT_EQ(rig.Told.size(), 1u);
      EXPECT_TRUE(rig.Told[0].contains(QString::fromStdString(clamscan.string())));
      if (answer == mrYes) {
        EXPECT_EQ(Value(rig.Control("AntivirusFileNameComboBox")),
                  QString::fromStdString(clamscan.string()));
        EXPECT_EQ(Value(rig.Control("AntiVirusParametersEdit")), "--no-summary [FileName]");
        rig.Click("OkSpeedButton");
      } else {
        EXPECT_EQ(Value(rig.Control("AntivirusFileNameComboBox")), "");
      }
    });
  }
  EXPECT_EQ(rig.Stored("AntivirusFileName"), clamscan.string());
  EXPECT_EQ(rig.Stored("UseAntivirusCheckingWhenDownload"), "1");
}

// Known scanner paths map to their argument templates, with "[FileName]" standing where the file
// goes. A path that is not known, and the empty path, give "".
TEST(SettingsDialog, KnownScannersGetTheirParameters) {
  const struct {
    const char* Path;
    const char* Parameters;
  } cases[] = {
      {"/usr/bin/clamscan", "--no-summary [FileName]"},
      {"/usr/bin/clamdscan", "--no-summary --fdpass [FileName]"},
      {"/opt/sophos/bin/SAVSCAN", "-nc -ss [FileName]"},
      {"C:\\Program Files\\DrWeb\\DRWEB32W.EXE", "[FileName] /NI /AR /OK /UP"},
      {"/usr/local/bin/myscanner", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KnownScannerParameters(c.Path), c.Parameters) << c.Path;
}

// The list shows host, user, a masked password ("*****" when set, empty when not) and folder. Edit
// and Delete stay disabled until a row is selected. Edit calls ShowSite, replaced here, and
// refreshes the row. Delete asks first: No keeps the site, Yes removes it from the list and from
// SiteList. The first recorded message is the confirmation for the second site.
TEST(SettingsDialog, SitesAreListedAndDeletedOnlyWhenConfirmed) {
  TOptionsRig rig;
  TSitePasswordList& sites = *rig.Form->SiteList();
  sites.AddSite("files.example.org", "anna", 0, "/srv/a", "secret");
  sites.AddSite("mirror.example.net", "", 0, "", "");
  int shown = 0;
  rig.Dialog().ShowSite = [&](TSitePassword* site) {
    ++shown;
    if (site != nullptr) site->User = "edited";
    return static_cast<int>(mrOk);
  };
  rig.Open(TSettingsDialog::pgSites, [&](TSettingsDialog&) {
    auto* list = rig.Control<QTreeWidget>("SPListView");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "files.example.org");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "anna");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "*****");
    EXPECT_EQ(list->topLevelItem(0)->text(3), "/srv/a");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "");
    EXPECT_FALSE(rig.Control("EditSPSpeedButton")->isEnabled());
    EXPECT_FALSE(rig.Control("DeleteSPSpeedButton")->isEnabled());
    list->setCurrentItem(list->topLevelItem(0));
    rig.Click("EditSPSpeedButton");
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "edited");  // refreshed
    list->setCurrentItem(list->topLevelItem(1));
    rig.Answer = mrNo;
    rig.Click("DeleteSPSpeedButton");
    EXPECT_EQ(list->topLevelItemCount(), 2);
    list->setCurrentItem(list->topLevelItem(1));
    rig.Answer = mrYes;
    rig.Click("DeleteSPSpeedButton");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "files.example.org");
  });
  ASSERT_EQ(rig.Told.size(), 2u);
  EXPECT_EQ(rig.Told[0], "Delete the site mirror.example.net from the site manager?");
  EXPECT_EQ(sites.SiteCount(), 1);
}

// Help opens help/settings.html in the program folder as a local file address. The shown page's
// anchor, here "schedule", is the fragment.
TEST(SettingsDialog, HelpOpensTheSettingsPageWhereItDescribesThePageShown) {
  TOptionsRig rig;
  rig.Open(TSettingsDialog::pgSchedule, [&](TSettingsDialog&) { rig.Click("HelpSpeedButton"); });
  ASSERT_EQ(rig.Fake.OpenedDocuments.size(), 1u);
  const QUrl opened(QString::fromStdString(rig.Fake.OpenedDocuments[0]));
  EXPECT_EQ(opened.toLocalFile().toStdString(),
            (rig.Folder.Path() / "help" / "settings.html").string());
  EXPECT_EQ(opened.fragment(), "schedule");
}

// The loop is stopped before opening. OK starts it again and passes the new AutoShutDown to it.
// The main form's checkable actions follow the settings, so auto hang-up stays checked from the
// store.
TEST(SettingsDialog, ApplyRunsTheTimerAgainAndTheAutomationMarksFollow) {
  TOptionsRig rig;
  rig.Form->Loop().Stop();
  rig.Open(TSettingsDialog::pgAutomation, [&](TSettingsDialog&) {
    SetValue(rig.Control("AutoShutDownCheckBox"), "0");
    rig.Click("OkSpeedButton");
  });
  EXPECT_TRUE(rig.Form->Loop().Running());
  EXPECT_FALSE(rig.Form->Loop().AutoShutDown);
  EXPECT_FALSE(rig.Form->findChild<QAction*>("AutoShutDownAction")->isChecked());
  EXPECT_TRUE(rig.Form->findChild<QAction*>("AutoHangUpAction")->isChecked());
}

// QAbstractButton covers both push buttons and check boxes, so labels are tried only for other
// names.
QString CaptionOf(TSettingsDialog& dialog, const char* name) {
  if (auto* button = dialog.findChild<QAbstractButton*>(name)) return button->text();
  if (auto* label = dialog.findChild<QLabel*>(name)) return label->text();
  ADD_FAILURE() << "no caption: " << name;
  return {};
}

// English captions are read first. Switching to Russian must change the title to string 15000 of
// lsOptionsForm and turn every sampled caption into a different, non-empty text. User agent row 7
// must become string 15455 of the same section.
TEST(SettingsDialog, CaptionsFollowTheLanguage) {
  TOptionsRig rig;
  const char* names[] = {"StartUpCheckBox", "UseFTPPasvModeCheckBox", "ApplySpeedButton",
                         "AntivirusFileNameLabel", "UseCheckLastModifiedCheckBox"};
  std::vector<QString> english;
  for (const char* name : names)
    english.push_back(CaptionOf(rig.Dialog(), name));
  EXPECT_EQ(rig.Dialog().windowTitle(), "Settings");
  EXPECT_EQ(english[0], "Start when I log in");
  EXPECT_EQ(english[2], "Apply");
  ASSERT_TRUE(rig.Form->SwitchLanguage("Russian"));
  EXPECT_EQ(rig.Dialog().windowTitle(), QString::fromStdString(Text(lsOptionsForm, 15000)));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const QString now = CaptionOf(rig.Dialog(), names[i]);
    EXPECT_FALSE(now.isEmpty()) << names[i];
    EXPECT_NE(now, english[i]) << names[i];
  }
  EXPECT_EQ(rig.Control<QComboBox>("UserAgentComboBox")->itemText(7),
            QString::fromStdString(Text(lsOptionsForm, 15455)));
  // The page names, longer in Russian, are shown whole.
  auto* pages = rig.Control<QListWidget>("PageList");
  // The widest page name must fit inside the list once both frame sides are taken from its width.
  EXPECT_LE(pages->sizeHintForColumn(0), pages->width() - 2 * pages->frameWidth());
}

}  // namespace
