#pragma once

#include <QJsonObject>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ProgramRegistry.h"
#include "qtplatform/HandOff.h"

// What the host does outside its own process; tests put recorders in their place.
struct THostServices {
  // browserContext: FormatBrowserContext's text, or "" when the browser sent none.
  std::function<THandOffResult(TProgramRegistry& registry, const std::string& url,
                               const std::string& referer, const std::string& browserContext)>
      HandOff;
  // Starts the program detached with exactly these arguments, never through a shell.
  std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>
      StartProgram;
};

// Where the panel's search and home page buttons lead when the settings name nothing else.
inline constexpr const char* kDefaultWebServer = "https://tarvex.example";

// The browser add-on's native host: one JSON request in, one JSON reply out. Every request
// is {"request": NAME, ...}; every reply has "ok", and "error" when ok is false.
//   AddURL {url, referer, userAgent, cookies}
//                                hand a link to the program, with the browser's User-Agent
//                                and cookies for it when given, or start it with the link
//                                (the cookies never go on a command line: they stay behind)
//   NavigationCheck {url}        whether the browser's download should be taken over
//   RunProgram {parameters}      start the program, with no argument or with "-addurl"
//   Drop {text}                  start the program with a dropped link
//   ProgramPresent               whether ExeFile names a program
//   ReadButtonStyle, WriteButtonStyle {style}   1 text at right, 2 icons only
//   LoadHistory, AddToHistory {text}            the search history
//   BandState                    what the panel shows when it opens
class TBrowserHost {
 public:
  // `store` is not owned.
  TBrowserHost(TRegistryStore& store, THostServices services);

  std::string HandleMessage(std::string_view json);

 private:
  QJsonObject Handle(const QJsonObject& request);
  QJsonObject AddURL(const QJsonObject& request);
  QJsonObject NavigationCheck(const QJsonObject& request);
  QJsonObject RunProgram(const QJsonObject& request);
  QJsonObject Drop(const QJsonObject& request);
  QJsonObject WriteButtonStyle(const QJsonObject& request);
  QJsonObject AddToHistory(const QJsonObject& request);
  QJsonObject BandState();

  std::string ReadString(const char* name);
  int ButtonStyle();
  bool Start(const std::vector<std::string>& arguments);

  TRegistryStore& store_;
  TProgramRegistry registry_;
  THostServices services_;
};

// The link as it may be handed to the program, or "" when it must not be: only an address
// the program can fetch, and never a text that could pass for one of its options.
std::string LinkToHandOver(std::string_view link);
