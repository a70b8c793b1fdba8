#include "platform/qt/NmcliDialUp.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <sstream>
#include <utility>

#include "platform/qt/MainThreadQueue.h"

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kRunTimeoutMs = 15000;

QStringList ToArguments(const std::vector<std::string>& arguments) {
  QStringList list;
  for (const std::string& argument : arguments)
    list << QString::fromStdString(argument);
  return list;
}

std::string FirstLine(const QByteArray& text) {
  std::string line = text.trimmed().toStdString();
  const auto end = line.find('\n');
  return end == std::string::npos ? line : line.substr(0, end);
}

}  // namespace

std::vector<std::string> SplitTerseLine(std::string_view line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size()) {
      fields.back() += line[++i];
    } else if (c == ':') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

bool IsDialUpType(std::string_view type) {
  return type == "gsm" || type == "cdma" || type == "pppoe" || type == "bluetooth";
}

std::string PasswordSetting(std::string_view type) {
  if (type == "gsm" || type == "bluetooth") return "gsm.password";  // DUN uses the GSM setting
  if (type == "cdma") return "cdma.password";
  if (type == "pppoe") return "pppoe.password";
  return {};
}

TNmcliDialUp::TNmcliDialUp(std::string program) : program_(std::move(program)) {}

TNmcliDialUp::~TNmcliDialUp() {
  alive_.reset();
  if (dialing_) {
    QObject::disconnect(dialing_.get(), nullptr, nullptr, nullptr);
    dialing_->kill();
    dialing_->waitForFinished(kStartTimeoutMs);
  }
}

bool TNmcliDialUp::Available() const {
  return !QStandardPaths::findExecutable(QString::fromStdString(program_)).isEmpty();
}

bool TNmcliDialUp::Run(const std::vector<std::string>& arguments, std::string* output) {
  if (!Available()) return false;
  QProcess process;
  process.start(QString::fromStdString(program_), ToArguments(arguments));
  if (!process.waitForStarted(kStartTimeoutMs)) return false;
  if (!process.waitForFinished(kRunTimeoutMs)) {
    process.kill();
    process.waitForFinished(kStartTimeoutMs);
    return false;
  }
  if (output) *output = process.readAllStandardOutput().toStdString();
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

std::vector<TNmcliDialUp::TConnection> TNmcliDialUp::DialUpConnections(bool activeOnly) {
  std::vector<std::string> arguments{"--terse", "--fields", "NAME,TYPE", "connection", "show"};
  if (activeOnly) arguments.push_back("--active");
  std::string output;
  std::vector<TConnection> connections;
  if (!Run(arguments, &output)) return connections;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::vector<std::string> fields = SplitTerseLine(line);
    if (fields.size() == 2 && !fields[0].empty() && IsDialUpType(fields[1]))
      connections.push_back({fields[0], fields[1]});
  }
  return connections;
}

std::vector<std::string> TNmcliDialUp::Entries() {
  std::vector<std::string> names;
  for (const TConnection& connection : DialUpConnections(false))
    names.push_back(connection.Name);
  return names;
}

std::vector<std::string> TNmcliDialUp::ActiveConnections() {
  std::vector<std::string> names;
  for (const TConnection& connection : DialUpConnections(true))
    names.push_back(connection.Name);
  return names;
}

bool TNmcliDialUp::Dial(const std::string& entry, const std::string& user,
                        const std::string& password,
                        std::function<void(const TDialUpProgress&)> progress) {
  if (entry.empty() || dialing_ || !Available()) return false;
  const std::vector<TConnection> known = DialUpConnections(false);
  const auto found = std::find_if(known.begin(), known.end(),
                                  [&](const TConnection& c) { return c.Name == entry; });
  if (found == known.end()) return false;

  QStringList arguments{"connection", "up", "id", QString::fromStdString(entry)};
  const std::string setting = PasswordSetting(found->Type);
  // A line break would end the secret and start another setting in the file.
  if (!password.empty() && !setting.empty() &&
      password.find_first_of("\r\n") == std::string::npos) {
    secrets_ = std::make_unique<QTemporaryFile>();  // created readable by this user only
    if (!secrets_->open()) {
      secrets_.reset();
      return false;
    }
    secrets_->write(QByteArray::fromStdString(setting + ":" + password + "\n"));
    secrets_->flush();
    arguments << "passwd-file" << secrets_->fileName();
  }

  progress_ = std::move(progress);
  dialing_ = std::make_unique<QProcess>();
  QObject::connect(dialing_.get(), &QProcess::finished, dialing_.get(),
                   [this](int exitCode, QProcess::ExitStatus status) {
                     PostToMainThread([this, alive = std::weak_ptr<char>(alive_), exitCode,
                                       crashed = status == QProcess::CrashExit] {
                       if (!alive.expired()) DialFinished(exitCode, crashed);
                     });
                   });
  dialing_->start(QString::fromStdString(program_), arguments);
  if (!dialing_->waitForStarted(kStartTimeoutMs)) {
    QObject::disconnect(dialing_.get(), nullptr, nullptr, nullptr);
    dialing_.reset();
    secrets_.reset();
    progress_ = nullptr;
    return false;
  }
  PostToMainThread([callback = progress_, alive = std::weak_ptr<char>(alive_)] {
    if (!alive.expired() && callback) callback({kStateOpenPort, 0, {}});
  });
  return true;
}

void TNmcliDialUp::DialFinished(int exitCode, bool crashed) {
  TDialUpProgress result;
  if (!crashed && exitCode == 0) {
    result.State = kStateConnected;
  } else {
    result.State = kStateDisconnected;
    result.ErrorCode = crashed || exitCode == 0 ? 1 : exitCode;
    result.Message = FirstLine(dialing_->readAllStandardError());
    if (result.Message.empty())
      result.Message = "nmcli ended with code " + std::to_string(exitCode);
  }
  std::function<void(const TDialUpProgress&)> callback = std::move(progress_);
  progress_ = nullptr;
  dialing_.reset();
  secrets_.reset();
  if (callback) callback(result);
}

bool TNmcliDialUp::HangUp(const std::string& connection) {
  if (connection.empty()) return false;
  return Run({"connection", "down", "id", connection}, nullptr);
}
