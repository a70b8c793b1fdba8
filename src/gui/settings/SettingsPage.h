#pragma once

#include <QWidget>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "app/SettingsRules.h"

class QString;
class TProgramOptions;
class TSitePassword;
class TSitePasswordList;

// What the settings dialog needs from the window that opens it. Each may be unset: the
// dialog then does without it.
struct TSettingsHost {
  std::function<void(bool on)> SetAutoStart;
  std::function<void(bool on)> SetClipboardMonitoring;
  // Called once the schedule is stored, so that the scheduler follows it.
  std::function<void()> ArmScheduler;
  // Called once every setting is stored and saved.
  std::function<void()> OptionsApplied;
  // Makes the dial-up connection ready before its entries are listed.
  std::function<void()> InitDialUp;
  // The site list the site page shows and edits; null while there is none.
  std::function<TSitePasswordList*()> SiteList;
  // Opens the help where it describes a page of the dialog.
  std::function<void(int page)> ShowHelp;
};

// What the desktop supplies to the dialog; tests replace them.
struct TSettingsHooks {
  // The folder dialog (caption, start folder); "" when cancelled.
  std::function<QString(const QString& caption, const QString& folder)> ChooseFolder;
  // The file dialog for the virus scanner (start folder); "" when cancelled.
  std::function<QString(const QString& folder)> ChooseScanner;
  // The site dialog for a site (null: a new one); returns the dialog's result. While unset,
  // sites can be listed and deleted here but not added or edited.
  std::function<int(TSitePassword* site)> ShowSite;
  // The dial-up entries offered; by default the platform's.
  std::function<std::vector<std::string>()> DialUpEntries;
  // The stored login of a dial-up entry, and storing one; unset while the main window has no
  // dial-up wrapper.
  std::function<bool(const std::string& entry, std::string& user, std::string& password)>
      GetDialParams;
  std::function<bool(const std::string& entry, const std::string& user,
                     const std::string& password)>
      SetDialParams;
  // The program that registers the browser add-on's native host; the box is offered only
  // when it exists.
  std::string BarHelper;
  // The virus scanners this platform may have, looked up on PATH, first found first offered.
  std::vector<std::string> SuggestedScanners{"clamscan", "clamdscan"};
};

// What every page of the dialog shares.
struct TSettingsContext {
  std::string ProgramFolder;  // ending in "/"
  TSettingsHost Host;
  TSettingsHooks* Hooks = nullptr;     // the dialog's
  TProgramOptions* Options = nullptr;  // not owned; set while shown
  bool Filling = false;                // controls are being filled: not the user's changes
  bool DialUpUnavailable = false;      // no dial-up on this computer

  std::string HistoryFolder() const { return ProgramFolder + "temp/"; }
  TSitePasswordList* SiteList() const { return Host.SiteList ? Host.SiteList() : nullptr; }
};

// One page of the settings dialog: it builds its controls, fills them from the settings,
// checks them and stores them back.
class TSettingsPage : public QWidget {
  Q_OBJECT
 public:
  // A value the page cannot store: the control to show and the rule's verdict.
  struct TRefusal {
    QWidget* Control;
    TRuleVerdict Verdict;
  };

  TSettingsPage(TSettingsContext& context, const char* objectName, QWidget* parent);

  virtual void Load(const TProgramOptions& options) = 0;
  // The first value that cannot be stored; nothing is stored while there is one.
  virtual std::optional<TRefusal> Validate() const { return std::nullopt; }
  // False when the page set a value right and told the user (the dialog then stays open);
  // the rest is stored all the same.
  virtual bool Save(TProgramOptions& options) = 0;
  // Adds what was typed to the input histories.
  virtual void SaveHistories() {}
  virtual void ApplyLanguage();

 signals:
  // The user changed a control.
  void Changed();
  // The page wants to be shown, to tell the user about one of its controls.
  void ShowRequested();

 protected:
  void Caption(QObject* target, int section, int number, const char* builtIn,
               const char* around = "");
  void Hint(QWidget* target, int section, int number, const char* builtIn);
  // Every change of a control emits Changed, except in the controls named (those that have an
  // Apply button of their own). Called once the page's controls are made.
  void WatchChanges(std::initializer_list<const QWidget*> ownApply = {});
  // Filling runs with context().Filling set; restores it afterwards.
  class TFilling {
   public:
    explicit TFilling(TSettingsContext& context) : context_(context), was_(context.Filling) {
      context_.Filling = true;
    }
    ~TFilling() { context_.Filling = was_; }
    TFilling(const TFilling&) = delete;
    TFilling& operator=(const TFilling&) = delete;

   private:
    TSettingsContext& context_;
    bool was_;
  };

  TSettingsContext& context_;

 private:
  struct TCaption {
    QObject* Target;
    int Section;
    int Number;
    const char* BuiltIn;
    const char* Around;  // "g": a group box title with a blank either side; "s": a blank after
  };
  struct THint {
    QWidget* Target;
    int Section;
    int Number;
    const char* BuiltIn;
  };
  std::vector<TCaption> captions_;
  std::vector<THint> hints_;
};
