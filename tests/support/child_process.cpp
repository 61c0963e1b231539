#include "support/child_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace bm::test {
namespace {

constexpr int kPollMs = 10;

// The test's environment with the setting's variables put over it, made before fork: the child then only
// hands it to exec.
std::vector<std::string> environmentFor(const std::map<std::string, std::string>& variables) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!variables.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void writeAll(int descriptor, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(descriptor, text, size);
    if (written <= 0) return;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Closes every descriptor above the standard three but the kept one (-1: none). The test's file streams and
// plain pipes are open without close-on-exec: a program that held the write end of one of the test's pipes
// would keep its reader from ever seeing its end.
void closeAllBut(int keptDescriptor) {
  constexpr unsigned kFirstClosed = 3;
  if (keptDescriptor > static_cast<int>(kFirstClosed))
    syscall(SYS_close_range, kFirstClosed, static_cast<unsigned>(keptDescriptor) - 1, 0U);
  const unsigned from =
      keptDescriptor >= static_cast<int>(kFirstClosed) ? static_cast<unsigned>(keptDescriptor) + 1 : kFirstClosed;
  syscall(SYS_close_range, from, ~0U, 0U);
}

}  // namespace

ChildProcess::ChildProcess(const ChildProcessSetting& setting) {
  if (setting.command.empty()) return;
  // Everything the child needs is made here: between fork and exec it makes only calls that are safe there
  // (no allocation: another thread of the test may have held the allocator's lock at the fork).
  std::vector<std::string> arguments = setting.command;
  std::vector<std::string> environment = environmentFor(setting.environment);
  const std::vector<char*> argv = pointersTo(arguments);
  const std::vector<char*> envp = pointersTo(environment);
  const std::string cannotRun = "cannot run " + setting.command.front() + ": ";
  m_pid = fork();
  if (m_pid != 0) return;

  if (!setting.errorFile.empty()) {
    const int descriptor = open(setting.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0 || dup2(descriptor, STDERR_FILENO) < 0) _exit(kNoErrorFileStatus);
    close(descriptor);
  }
  if (setting.quietOutput) {
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
  }
  for (const int number : setting.defaultSignals) ::signal(number, SIG_DFL);
  if (setting.niceness != 0) setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) + setting.niceness);
  if (setting.keptDescriptor >= 0) fcntl(setting.keptDescriptor, F_SETFD, 0);
  closeAllBut(setting.keptDescriptor);
  execvpe(argv[0], argv.data(), envp.data());
  const char* reason = strerrordesc_np(errno);
  writeAll(STDERR_FILENO, cannotRun.data(), cannotRun.size());
  writeAll(STDERR_FILENO, reason, std::strlen(reason));
  writeAll(STDERR_FILENO, "\n", 1);
  _exit(kCannotRunStatus);
}

ChildProcess::~ChildProcess() { kill(); }

bool ChildProcess::collect(int waitOptions) {
  if (m_pid <= 0 || m_ended) return true;
  int status = 0;
  pid_t collected = -1;
  do {
    collected = waitpid(m_pid, &status, waitOptions);
  } while (collected < 0 && errno == EINTR);
  if (collected == m_pid) {
    m_waitStatus = status;
  } else if (collected == 0) {
    return false;
  }
  // Collected, or no longer the test's to collect (the test's SIGCHLD set to be ignored): ended either way.
  m_ended = true;
  return true;
}

bool ChildProcess::running() { return !collect(WNOHANG); }

bool ChildProcess::waitForEnd(int limitMs) {
  for (int waited = 0; !collect(WNOHANG); waited += kPollMs) {
    if (waited >= limitMs) return false;
    usleep(kPollMs * 1000);
  }
  return true;
}

bool ChildProcess::stop(int limitMs) {
  if (collect(WNOHANG)) return true;
  ::kill(m_pid, SIGTERM);
  if (waitForEnd(limitMs)) return true;
  kill();
  return false;
}

void ChildProcess::kill() {
  if (collect(WNOHANG)) return;
  ::kill(m_pid, SIGKILL);
  collect(0);
}

void ChildProcess::signal(int number) {
  if (!collect(WNOHANG)) ::kill(m_pid, number);
}

std::string describeWaitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return "status " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus))
    return "signal " + std::to_string(WTERMSIG(waitStatus)) + " (" + strsignal(WTERMSIG(waitStatus)) + ")";
  return "wait status " + std::to_string(waitStatus);
}

}  // namespace bm::test
