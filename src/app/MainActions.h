#pragma once

#include <string>
#include <vector>

class TDownloadEntry;
class TDownloadQueue;

// What the main window's commands look like for one state of the list: enabled states, check
// marks and counted captions. The window evaluates this whenever the application becomes idle
// and only copies the result onto its actions, so that a table test reaches every rule.
struct TActionInputs {
  TDownloadQueue* List = nullptr;  // not owned; null = no list
  std::vector<int> Selection;      // selected rows in view order
  bool AddDialogVisible = false;   // the shared add-download dialog
  bool OptionsVisible = false;
  bool AboutVisible = false;
  bool MainWindowActive = true;
  bool ScannerUsable = false;  // the virus scanner setting names a program that can run
  // Texts the counts are appended to.
  std::string StartAllCaption;
  std::string StartAllHint;
  std::string StopAllCaption;
  std::string StopAllHint;
  std::string DeleteAllDownloadedCaption;
};

struct TActionStates {
  bool Add = false;
  bool Start = false;
  bool Pause = false;
  bool StartAll = false;
  bool StopAll = false;
  bool Delete = false;
  bool Schedule = false;
  bool ScheduleChecked = false;
  bool CopyURL = false;
  bool OpenFile = false;
  bool OpenFolder = false;
  bool AntiVirus = false;
  bool Redownload = false;
  bool Properties = false;
  bool DeleteAllDownloaded = false;
  bool SortByDateAdded = false;
  bool ShowMinimize = false;
  bool Options = false;
  bool About = false;
  std::string StartAllCaption;
  std::string StartAllHint;
  std::string StopAllCaption;
  std::string StopAllHint;
  std::string DeleteAllDownloadedCaption;
};

// The file of a list entry on disk: its full path, or the one it will have.
std::string EntryFilePath(TDownloadEntry& entry);

// caption, and " (n)" after it when n is at least 1.
std::string CountedCaption(const std::string& caption, int count);

TActionStates EvaluateActions(const TActionInputs& inputs);

// The selected rows whose entries a command acts on, as the list's index string.
std::string StartableIndices(TDownloadQueue& list, const std::vector<int>& selection);
std::string PausableIndices(TDownloadQueue& list, const std::vector<int>& selection);
std::string DownloadedIndices(TDownloadQueue& list, const std::vector<int>& selection);
