/*
 * Runs a program as a child process for tests, and offers helpers that watch the files it writes
 * while it runs. The constructor builds argv and an environment in which two variables point at
 * folders under base, redirects the child's standard input and standard error, and forks. Wait
 * reaps the child once and caches its status, using a pidfd poll to enforce the time limit; the
 * destructor kills and reaps a child that was never waited for. PrepareChildFolders has to run
 * before the child starts so that those folders exist. WaitInFolder re-checks a condition after
 * each inotify wake-up, while SizeOf and TablePosition read a running download's files.
 */
#include "fakes/ChildProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "fakes/RealServers.h"
#include "fakes/TestPaths.h"

namespace fs = std::filesystem;

TChildProgram::TChildProgram(std::vector<std::string> words, const fs::path& base, fs::path log,
                             std::chrono::milliseconds limit, int input)
    : log_(std::move(log)), limit_(limit) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> environment{"TARVEX_HOME=" + (base / "home").string(),
                                       "XDG_CONFIG_HOME=" + (base / "config").string()};
  // Copies every inherited variable except the two set above, so the child sees each of those
  // exactly once, with the test's value.
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    if (!text.starts_with("TARVEX_HOME=") && !text.starts_with("XDG_CONFIG_HOME="))
      environment.push_back(text);
  }
  std::vector<char*> argv, envp;
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  for (std::string& e : environment)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  // O_CLOEXEC keeps these descriptors out of the executed program; the dup2 copies made in the
  // child do not carry the flag and stay open.
  const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int in = input >= 0 ? input : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_ = ::fork();
  // Only the child takes this branch; 127 is its exit status when exec fails, for example when the
  // program is not found on PATH.
  if (pid_ == 0) {
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  // A descriptor passed in by the caller stays open for the caller to close.
  if (input < 0) ::close(in);
}

TChildProgram::~TChildProgram() {
  // Only a child that was started and not yet reaped is killed; Wait then records 128 plus the
  // SIGKILL number.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
}

void TChildProgram::Signal(int signal) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

int TChildProgram::Wait() {
  if (status_) return *status_;
  // poll returns 0 only when limit_ runs out with the child still alive; the child is then killed,
  // and waitpid below reaps it.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  pollfd p{pidfd, POLLIN, 0};
  if (pidfd >= 0 && ::poll(&p, 1, static_cast<int>(limit_.count())) == 0) ::kill(pid_, SIGKILL);
  if (pidfd >= 0) ::close(pidfd);
  int raw = 0;
  ::waitpid(pid_, &raw, 0);
  // For example, exit(3) gives 3, and death by SIGTERM (15) gives 143.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return *status_;
}

std::string TChildProgram::Output() const {
  return ReadWholeFile(log_);
}

bool WaitInFolder(const fs::path& folder, const std::function<bool()>& condition,
                  std::chrono::milliseconds limit) {
  // Events serve only as a wake-up: they are read and thrown away, and the condition is checked
  // once before any wait and again after each one.
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ::inotify_add_watch(fd, folder.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool met = condition();
  while (!met && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 1000);  // a missed event is caught by the next look
    char events[4096];
    while (::read(fd, events, sizeof events) > 0) {
    }
    met = condition();
  }
  ::close(fd);
  return met;
}

std::uintmax_t SizeOf(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  // A missing file sets the error and gives 0, so callers can poll before the child has created
  // it.
  return error ? 0 : size;
}

std::int32_t TablePosition(const fs::path& partial) {
  const std::string bytes = ReadWholeFile(partial);
  // A file under 176 bytes counts as having no table; otherwise the four bytes that start 4 bytes
  // into the last 176 are copied in host byte order.
  if (bytes.size() < 176) return -1;
  std::int32_t position = 0;
  std::memcpy(&position, bytes.data() + bytes.size() - 176 + 4, sizeof position);
  return position;
}

void PrepareChildFolders(const fs::path& base) {
  fs::create_directories(base / "home");
  fs::create_directories(base / "config");
  fs::copy(SourceDir() / "data/Languages", base / "home/Languages", fs::copy_options::recursive);
}
