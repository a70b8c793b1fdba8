/*
 * Drives the nmcli program named by program_ to list, dial and hang up NetworkManager's dial-up
 * connections. Listings run to completion in the calling thread under ListMs. Dialing and hanging
 * up run as background TRun records in runs_, each holding a process, a deadline timer and a done
 * callback; Finish settles a run once, and posted work then frees it and calls done. A dial is two
 * runs: a listing that finds the entry's type, then "connection up" with an optional password
 * file. Serial numbers make late results of a dial that was called off or replaced do nothing, and
 * the alive_ weak pointer does the same once the object is destroyed.
 */
#include "qtplatform/NmcliDialUp.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <sstream>
#include <utility>

#include "qtplatform/MainThreadQueue.h"

namespace {

// A killed nmcli is gone at once; this only reaps it.
constexpr int kReapMs = 1000;

QStringList ToArguments(const std::vector<std::string>& arguments) {
  QStringList list;
  for (const std::string& argument : arguments)
    list << QString::fromStdString(argument);
  return list;
}

// Trims surrounding whitespace, then cuts at the first line break, so "Error: x\nmore" becomes
// "Error: x".
std::string FirstLine(const QByteArray& text) {
  std::string line = text.trimmed().toStdString();
  const auto end = line.find('\n');
  return end == std::string::npos ? line : line.substr(0, end);
}

// Disconnects first, so the signals raised by the kill cannot reach Finish again; then waits at
// most kReapMs.
void Reap(QProcess& process) {
  QObject::disconnect(&process, nullptr, nullptr, nullptr);
  if (process.state() == QProcess::NotRunning) return;
  process.kill();
  process.waitForFinished(kReapMs);
}

}  // namespace

// Over makes only the first of finished, errorOccurred or the deadline settle the run.
struct TNmcliDialUp::TRun {
  QProcess Process;
  QTimer Deadline;
  TDone Done;
  bool Over = false;
};

// A backslash takes the next character literally and an unescaped ':' starts a new field. For
// example, "My\:Net:gsm" gives {"My:Net", "gsm"}. There is always at least one field, so an empty
// line gives {""}, and a trailing lone backslash is kept as text.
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

// An empty result means no password file is written for the dial.
std::string PasswordSetting(std::string_view type) {
  if (type == "gsm" || type == "bluetooth") return "gsm.password";  // DUN uses the GSM setting
  if (type == "cdma") return "cdma.password";
  if (type == "pppoe") return "pppoe.password";
  return {};
}

TNmcliDialUp::TNmcliDialUp(std::string program) : TNmcliDialUp(std::move(program), TDeadlines{}) {}

TNmcliDialUp::TNmcliDialUp(std::string program, TDeadlines deadlines)
    : program_(std::move(program)), deadlines_(deadlines) {}

TNmcliDialUp::~TNmcliDialUp() {
  // Resetting alive_ first makes every posted completion expire, so no done or progress callback
  // runs after destruction.
  alive_.reset();
  for (auto& run : runs_)
    Reap(run->Process);
}

// Searches for program_ on each call, and every public operation begins with this check.
bool TNmcliDialUp::Available() const {
  return !QStandardPaths::findExecutable(QString::fromStdString(program_)).isEmpty();
}

// ---------------------------------------------------------------------------------------
// Listings

bool TNmcliDialUp::RunToEnd(const std::vector<std::string>& arguments, std::string* output) {
  if (!Available()) return false;
  // One deadline spans both waits, so start plus finish together stay within ListMs; the finish
  // wait gets at least 1 ms.
  QDeadlineTimer deadline(deadlines_.ListMs);
  QProcess process;
  process.start(QString::fromStdString(program_), ToArguments(arguments));
  if (!process.waitForStarted(static_cast<int>(deadline.remainingTime())) ||
      !process.waitForFinished(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
    Reap(process);
    return false;
  }
  // Output is filled even when the exit code is non-zero.
  if (output) *output = process.readAllStandardOutput().toStdString();
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

namespace {

// Connections of the dial-up kinds in nmcli's terse "NAME:TYPE" lines; anything else in the
// text (other kinds, damaged lines, stray bytes) is passed over.
template <typename TConnection>
std::vector<TConnection> ParseConnections(const std::string& output) {
  // Trailing CR is removed; a line is kept only with exactly two fields, a non-empty name and a
  // dial-up type. So "Modem:gsm" is kept and "Home:802-11-wireless" is dropped.
  std::vector<TConnection> connections;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> fields = SplitTerseLine(line);
    if (fields.size() == 2 && !fields[0].empty() && IsDialUpType(fields[1]))
      connections.push_back({fields[0], fields[1]});
  }
  return connections;
}

const std::vector<std::string> kListArguments{"--terse", "--fields", "NAME,TYPE", "connection",
                                              "show"};

}  // namespace

// Any failure of the listing gives an empty list, the same as having no such connections.
std::vector<TNmcliDialUp::TConnection> TNmcliDialUp::DialUpConnections(bool activeOnly) {
  std::vector<std::string> arguments = kListArguments;
  if (activeOnly) arguments.push_back("--active");
  std::string output;
  if (!RunToEnd(arguments, &output)) return {};
  return ParseConnections<TConnection>(output);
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

// ---------------------------------------------------------------------------------------
// Calls in the background

TNmcliDialUp::TRun* TNmcliDialUp::Launch(const std::vector<std::string>& arguments, int deadlineMs,
                                         TDone done) {
  // Each TRun sits behind a unique_ptr, so the raw `run` held by the lambdas keeps its address
  // until Discard erases it.
  runs_.push_back(std::make_unique<TRun>());
  TRun* run = runs_.back().get();
  run->Done = std::move(done);
  QObject::connect(&run->Process, &QProcess::finished,
                   [this, run](int exitCode, QProcess::ExitStatus status) {
                     TOutcome outcome;
                     outcome.ExitCode = exitCode;
                     // Ok needs a normal exit with code 0; the error text is the first line of
                     // standard error.
                     outcome.Ok = status == QProcess::NormalExit && exitCode == 0;
                     outcome.Output = run->Process.readAllStandardOutput().toStdString();
                     outcome.Error = FirstLine(run->Process.readAllStandardError());
                     if (status != QProcess::NormalExit && outcome.Error.empty())
                       outcome.Error = "nmcli ended abnormally";
                     Finish(run, std::move(outcome));
                   });
  QObject::connect(&run->Process, &QProcess::errorOccurred,
                   [this, run](QProcess::ProcessError error) {
                     // Other errors, such as a crash, are followed by finished, which settles the
                     // run.
                     if (error != QProcess::FailedToStart) return;  // the rest ends in finished
                     TOutcome outcome;
                     outcome.NotStarted = true;
                     outcome.Error = "nmcli could not be started";
                     Finish(run, std::move(outcome));
                   });
  run->Deadline.setSingleShot(true);
  // The message rounds down to whole seconds, so a 2500 ms deadline reads "2 s".
  QObject::connect(&run->Deadline, &QTimer::timeout, [this, run, deadlineMs] {
    TOutcome outcome;
    outcome.TimedOut = true;
    outcome.Error = "nmcli gave no answer within " + std::to_string(deadlineMs / 1000) + " s";
    Finish(run, std::move(outcome));
  });
  run->Process.start(QString::fromStdString(program_), ToArguments(arguments));
  run->Deadline.start(deadlineMs);
  return run;
}

// The outcome is handed on after the signal that brought it has returned: its receiver may
// free the process.
void TNmcliDialUp::Finish(TRun* run, TOutcome outcome) {
  if (run->Over) return;
  run->Over = true;
  run->Deadline.stop();
  QObject::disconnect(&run->Deadline, nullptr, nullptr, nullptr);
  QObject::disconnect(&run->Process, nullptr, nullptr, nullptr);
  // A still-running process is killed here; its finished signal is already disconnected.
  if (run->Process.state() != QProcess::NotRunning) run->Process.kill();
  PostToMainThread([this, alive = std::weak_ptr<char>(alive_), run, outcome = std::move(outcome)] {
    if (alive.expired()) return;
    TDone done = std::move(run->Done);
    Discard(run);
    if (done) done(outcome);
  });
}

// May block up to kReapMs while a killed process is reaped.
void TNmcliDialUp::Discard(TRun* run) {
  Reap(run->Process);
  runs_.remove_if([run](const std::unique_ptr<TRun>& r) { return r.get() == run; });
}

// ---------------------------------------------------------------------------------------
// Dialing

namespace {

TDialUpProgress Failure(int code, std::string message) {
  return {TNmcliDialUp::kStateDisconnected, code, std::move(message)};
}

}  // namespace

bool TNmcliDialUp::Dial(const std::string& entry, const std::string& user,
                        const std::string& password,
                        std::function<void(const TDialUpProgress&)> progress) {
  // Refuses an empty entry, a dial already under way, or a missing program, returning false
  // without any progress report.
  if (entry.empty() || dial_ || !Available()) return false;
  dial_ = std::make_unique<TDial>();
  dial_->Serial = ++lastSerial_;
  dial_->Entry = entry;
  dial_->Password = password;
  dial_->Progress = std::move(progress);
  const std::uint64_t serial = dial_->Serial;
  // Posted before the listing can end, so the open-port state always comes first.
  PostToMainThread([this, alive = std::weak_ptr<char>(alive_), serial] {
    if (!alive.expired() && dial_ && dial_->Serial == serial) Report({kStateOpenPort, 0, {}});
  });
  dial_->Current =
      Launch(kListArguments, deadlines_.ListMs,
             [this, serial](const TOutcome& outcome) { ListingDone(serial, outcome); });
  return true;
}

void TNmcliDialUp::ListingDone(std::uint64_t serial, const TOutcome& outcome) {
  if (!dial_ || dial_->Serial != serial) return;
  dial_->Current = nullptr;
  if (!outcome.Ok) {
    // A timeout maps to kErrorNoAnswer and a failed start to kErrorNotStarted; otherwise the exit
    // code is used but never below 1, so an abnormal end with code 0 reports 1.
    const int code = outcome.TimedOut     ? kErrorNoAnswer
                     : outcome.NotStarted ? kErrorNotStarted
                                          : std::max(outcome.ExitCode, 1);
    EndDial(Failure(code, outcome.Error.empty()
                              ? "nmcli ended with code " + std::to_string(outcome.ExitCode)
                              : outcome.Error));
    return;
  }
  const auto connections = ParseConnections<TConnection>(outcome.Output);
  const auto found = std::find_if(connections.begin(), connections.end(),
                                  [&](const TConnection& c) { return c.Name == dial_->Entry; });
  // The entry must be an exact name among dial-up connections; a connection of another kind with
  // that name ends here too.
  if (found == connections.end()) {
    EndDial(Failure(kErrorNotADialUpEntry,
                    "NetworkManager has no dial-up connection \"" + dial_->Entry + "\""));
    return;
  }

  // nmcli waits DialSeconds itself, while our deadline adds DialGraceMs; with 60 s and 5000 ms,
  // the run is cut at 65000 ms, after nmcli's own time-out.
  std::vector<std::string> arguments{
      "--wait", std::to_string(deadlines_.DialSeconds), "connection", "up", "id", dial_->Entry};
  const std::string setting = PasswordSetting(found->Type);
  // A line break would end the secret and start another setting in the file.
  if (!dial_->Password.empty() && !setting.empty() &&
      dial_->Password.find_first_of("\r\n") == std::string::npos) {
    dial_->Secrets = std::make_unique<QTemporaryFile>();  // created readable by this user only
    if (!dial_->Secrets->open()) {
      EndDial(Failure(kErrorNotStarted, "no private file for the password could be made"));
      return;
    }
    // One line of the form setting:password, for example "gsm.password:secret"; the file lives as
    // long as dial_.
    dial_->Secrets->write(QByteArray::fromStdString(setting + ":" + dial_->Password + "\n"));
    dial_->Secrets->flush();
    arguments.push_back("passwd-file");
    arguments.push_back(dial_->Secrets->fileName().toStdString());
  }
  dial_->Current = Launch(arguments, deadlines_.DialSeconds * 1000 + deadlines_.DialGraceMs,
                          [this, serial](const TOutcome& result) { DialDone(serial, result); });
  Report({kStateConnectDevice, 0, {}});
}

void TNmcliDialUp::DialDone(std::uint64_t serial, const TOutcome& outcome) {
  if (!dial_ || dial_->Serial != serial) return;
  dial_->Current = nullptr;
  if (outcome.Ok) {
    EndDial({kStateConnected, 0, {}});
    return;
  }
  const int code = outcome.TimedOut     ? kErrorNoAnswer
                   : outcome.NotStarted ? kErrorNotStarted
                                        : std::max(outcome.ExitCode, 1);
  EndDial(Failure(code, outcome.Error.empty()
                            ? "nmcli ended with code " + std::to_string(outcome.ExitCode)
                            : outcome.Error));
}

// The receiver may hang up or dial again from inside; nothing of this object is used after.
void TNmcliDialUp::Report(const TDialUpProgress& progress) {
  // Calls a copy, because the receiver may reset dial_ and would otherwise destroy the function
  // while it runs.
  std::function<void(const TDialUpProgress&)> callback = dial_->Progress;
  if (callback) callback(progress);
}

void TNmcliDialUp::EndDial(const TDialUpProgress& progress) {
  // dial_ is cleared before the callback, so the receiver may start a new Dial from inside it.
  std::function<void(const TDialUpProgress&)> callback = std::move(dial_->Progress);
  dial_.reset();  // removes the password file too
  if (callback) callback(progress);
}

void TNmcliDialUp::CallOffDial() {
  if (!dial_) return;
  if (dial_->Current != nullptr) {
    // With Done cleared, the posted outcome reaches no one; the empty outcome only stops and kills
    // the current run.
    dial_->Current->Done = nullptr;
    Finish(dial_->Current, {});
  }
  dial_.reset();
}

bool TNmcliDialUp::HangUp(const std::string& connection) {
  if (connection.empty() || !Available()) return false;
  if (dial_ && dial_->Entry == connection) CallOffDial();
  // Runs with no done callback, so true means only that the hang-up was launched, not that it
  // succeeded.
  Launch(
      {"--wait", std::to_string(deadlines_.HangUpSeconds), "connection", "down", "id", connection},
      deadlines_.HangUpSeconds * 1000 + deadlines_.HangUpGraceMs, nullptr);
  return true;
}
