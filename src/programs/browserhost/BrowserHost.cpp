/*
 * Each call to HandleMessage takes one JSON text and builds one reply. Handle picks a private
 * handler by the "request" field, and that handler returns an object built with Success or
 * Failure. Settings are read through registry_, and ReadString turns a registry error into an
 * empty string. The search history is read and written through a TSearchHistory over store_.
 * Everything that reaches outside the process goes through services_. AddURL tries a hand-off
 * first and starts the program itself only when no instance receives it.
 */
#include "programs/browserhost/BrowserHost.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <exception>

#include "base/Text.h"
#include "engine/URL.h"
#include "programs/browserhost/BrowserContextJson.h"
#include "programs/browserhost/CaptureTest.h"
#include "programs/browserhost/NativeMessaging.h"
#include "programs/browserhost/SearchHistory.h"

namespace {

constexpr const char* kProductName = "Tarvex";
// The panel's search box holds at most this many characters.
constexpr int kMaxSearchText = 1023;

QJsonObject Failure(const QString& error) {
  return QJsonObject{{"ok", false}, {"error", error}};
}

// QJsonObject::insert overwrites, so an "ok" already in fields always ends up true.
QJsonObject Success(QJsonObject fields = {}) {
  fields.insert("ok", true);
  return fields;
}

std::string StringField(const QJsonObject& request, const char* name) {
  return request.value(name).toString().toStdString();
}

QJsonArray ToJsonArray(const std::vector<std::string>& values) {
  QJsonArray array;
  for (const std::string& value : values)
    array.append(QString::fromStdString(value));
  return array;
}

// "javascript:", "data:", "mailto:" and the like. A colon before the first "/" that is not
// followed by a port number names a scheme; with "://" the address parser decides.
bool NamesOtherScheme(std::string_view text) {
  const std::size_t colon = text.find(':');
  // Without any "/", find returns npos, so every colon passes this test.
  if (colon == std::string_view::npos || colon > text.find('/')) return false;
  if (text.substr(colon, 3) == "://") return false;
  // When no "/" follows the colon, the length wraps to a huge value and substr takes the rest of
  // the text.
  const std::string_view port = text.substr(colon + 1, text.find('/', colon) - colon - 1);
  return port.empty() ||
         !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// FullURL is checked as well as the input, so the parsed form cannot begin with "-" and be taken
// for an option.
std::string LinkToHandOver(std::string_view link) {
  const std::string_view trimmed = Trim(link);
  if (trimmed.empty() || trimmed.front() == '-') return {};
  if (NamesOtherScheme(trimmed)) return {};
  const TURL url(link);
  if (!url.Valid || url.FullURL.empty() || url.FullURL.front() == '-') return {};
  return url.FullURL;
}

TBrowserHost::TBrowserHost(TRegistryStore& store, THostServices services)
    : store_(store), registry_(kProductName, &store), services_(std::move(services)) {}

// A malformed or non-object request gets ErrorReply. A handler's exception becomes a Failure with
// its message, so the serving loop keeps answering.
std::string TBrowserHost::HandleMessage(std::string_view json) {
  QJsonParseError error;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
  if (error.error != QJsonParseError::NoError) return ErrorReply("invalid JSON");
  if (!document.isObject()) return ErrorReply("the request is not an object");
  QJsonObject reply;
  try {
    reply = Handle(document.object());
  } catch (const std::exception& e) {
    reply = Failure(QString::fromStdString(e.what()));
  }
  return QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
}

// A missing or non-string "request" field reads as an empty name, which reaches the "no request
// named" branch.
QJsonObject TBrowserHost::Handle(const QJsonObject& request) {
  const QString name = request.value("request").toString();
  if (name == "AddURL") return AddURL(request);
  if (name == "NavigationCheck") return NavigationCheck(request);
  if (name == "RunProgram") return RunProgram(request);
  if (name == "Drop") return Drop(request);
  if (name == "ProgramPresent") return Success({{"present", !ReadString("ExeFile").empty()}});
  if (name == "ReadButtonStyle") return Success({{"style", ButtonStyle()}});
  if (name == "WriteButtonStyle") return WriteButtonStyle(request);
  if (name == "LoadHistory")
    return Success({{"history", ToJsonArray(TSearchHistory(store_).LoadHistory())}});
  if (name == "AddToHistory") return AddToHistory(request);
  if (name == "BandState") return BandState();
  if (name.isEmpty()) return Failure("no request named");
  return Failure("unknown request");
}

std::string TBrowserHost::ReadString(const char* name) {
  try {
    return registry_.ReadValue(name);
  } catch (const ERegistryError&) {
    return {};  // a value of another kind counts as missing
  }
}

// Only the stored text "1" selects style 1. A missing or unreadable value gives 2.
int TBrowserHost::ButtonStyle() {
  return ReadString("BtnText") == "1" ? 1 : 2;
}

// With no ExeFile stored, StartProgram is never called.
bool TBrowserHost::Start(const std::vector<std::string>& arguments) {
  const std::string program = ReadString("ExeFile");
  return !program.empty() && services_.StartProgram(program, arguments);
}

// The length limit is checked before any parsing. The cookies are used only by the hand-off. The
// fallback start gets at most the URL and the referer as arguments.
QJsonObject TBrowserHost::AddURL(const QJsonObject& request) {
  const std::string link = StringField(request, "url");
  if (AddressTooLong(link))
    return Failure("the address is longer than " + QString::number(kMaxAddressLength) +
                   " characters");
  const std::string url = LinkToHandOver(link);
  if (url.empty()) return Failure("not a download address");
  std::string referer = StringField(request, "referer");
  // The second argument must not pass for an option of the program either.
  if (!referer.empty() && referer.front() == '-') referer.clear();
  const TBrowserContext browser = BrowserContextFromJson(request);
  // An empty context string is how THostServices is told the browser sent nothing.
  const std::string context = browser.Cookies.empty() && browser.UserAgent.empty()
                                  ? std::string()
                                  : FormatBrowserContext(url, browser);
  const THandOffResult result = services_.HandOff(registry_, url, referer, context);
  if (result == THandOffResult::Handled) return Success({{"result", "Handled"}});
  // Only NoReceiver falls through to starting the program. TimedOut and Failed end here, so no
  // second instance is launched.
  if (result != THandOffResult::NoReceiver)
    return Failure(QString("the program did not take the address: ") + HandOffResultName(result));
  std::vector<std::string> arguments{url};
  if (!referer.empty()) arguments.push_back(referer);
  if (!Start(arguments)) return Failure("the program could not be started");
  return Success({{"result", "Started"}});
}

// Capture needs both the IEInt switch and a matching extension. Either setting missing reads as
// empty, which gives false.
QJsonObject TBrowserHost::NavigationCheck(const QJsonObject& request) {
  const bool capture = CaptureEnabled(ReadString("IEInt")) &&
                       ExtensionTest(StringField(request, "url"), ReadString("DownloadExtensions"));
  return Success({{"capture", capture}});
}

// Only no argument or "-addurl" can reach the program from this request.
QJsonObject TBrowserHost::RunProgram(const QJsonObject& request) {
  const std::string parameters = StringField(request, "parameters");
  if (!parameters.empty() && parameters != "-addurl") return Failure("unknown parameters");
  std::vector<std::string> arguments;
  if (!parameters.empty()) arguments.push_back(parameters);
  if (!Start(arguments)) return Failure("the program could not be started");
  return Success();
}

// The dropped text passes the same LinkToHandOver filter as AddURL, with no referer.
QJsonObject TBrowserHost::Drop(const QJsonObject& request) {
  const std::string url = LinkToHandOver(StringField(request, "text"));
  if (url.empty()) return Failure("not a download address");
  if (!Start({url})) return Failure("the program could not be started");
  return Success();
}

QJsonObject TBrowserHost::WriteButtonStyle(const QJsonObject& request) {
  // toInt gives 0 for a missing or non-integer value, which is then refused.
  const int style = request.value("style").toInt();
  if (style != 1 && style != 2) return Failure("unknown button style");
  if (!registry_.WriteValue("BtnText", style == 1 ? "1" : "2"))
    return Failure("the button style could not be stored");
  return Success({{"style", style}});
}

QJsonObject TBrowserHost::AddToHistory(const QJsonObject& request) {
  const QString text = request.value("text").toString();
  // The size counts UTF-16 code units, not bytes or characters.
  if (text.size() > kMaxSearchText) return Failure("search text too long");
  return Success(
      {{"history", ToJsonArray(TSearchHistory(store_).AddToHistory(text.toStdString()))}});
}

// An empty SearchServer or HomePage falls back to kDefaultWebServer. The home page then gets
// "/tvx/" appended.
QJsonObject TBrowserHost::BandState() {
  std::string server = ReadString("SearchServer");
  if (server.empty()) server = kDefaultWebServer;
  std::string homePage = ReadString("HomePage");
  if (homePage.empty()) homePage = std::string(kDefaultWebServer) + "/tvx/";
  return Success({{"style", ButtonStyle()},
                  {"present", !ReadString("ExeFile").empty()},
                  {"history", ToJsonArray(TSearchHistory(store_).LoadHistory())},
                  {"searchServer", QString::fromStdString(server)},
                  {"homePage", QString::fromStdString(homePage)}});
}
