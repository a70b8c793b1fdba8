#pragma once

#include <string>
#include <vector>

#include "fakes/MemoryRegistryStore.h"
#include "qtplatform/QtPlatform.h"

// Real sockets, timers and event loop on loopback; the settings in memory; a desktop that
// only records what it was asked to open, start or show, and a machine that never powers
// off or dials.
class TRecordingDesktopPlatform : public TQtPlatform {
 public:
  TRegistryStore& Registry() override { return Store; }
  bool OpenDocument(const std::string& fileOrUrl) override {
    OpenedDocuments.push_back(fileOrUrl);
    return true;
  }
  bool StartProgram(const std::string& program, const std::vector<std::string>&) override {
    StartedPrograms.push_back(program);
    return true;
  }
  bool ShowInFileManager(const std::string& path) override {
    FileManagerRequests.push_back(path);
    return true;
  }
  bool PowerOff(bool) override { return false; }
  bool InternetConnected() override { return true; }
  bool DialUpAvailable() override { return false; }

  TMemoryRegistryStore Store;
  std::vector<std::string> OpenedDocuments;
  std::vector<std::string> StartedPrograms;
  std::vector<std::string> FileManagerRequests;
};
