#include "platform/thread_run_state.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/proc_status_line.h"

namespace bm {
namespace {

// A /proc path of this process's own thread folder, "/proc/self/task/<name>/<file>".
struct TaskPath {
  char text[64] = {};
};

TaskPath taskPath(std::string_view taskName, const char* file) {
  TaskPath path;
  std::snprintf(path.text, sizeof path.text, "/proc/self/task/%.*s/%s", static_cast<int>(taskName.size()),
                taskName.data(), file);
  return path;
}

// /proc mounted for this process's own PID namespace, or for one of its
// ancestors (a namespace made with no /proc of its own): this process's
// status then lists more than one number.
bool procNumbersThisNamespace() {
  // A kernel before 4.1 writes no NSpid line, and has one numbering only.
  const ProcLineNumbers own = procLineNumbers("/proc/self/status", "NSpid:");
  return !own.found || own.count == 1;
}

// The name of this process's thread folder whose task has tid as its own
// namespace's number, in a /proc of an ancestor namespace; false when none has.
bool findTaskFolder(pid_t tid, char* name, size_t size) {
  const int folder = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  alignas(8) char entries[4096];
  bool found = false;
  for (;;) {
    const long length = syscall(SYS_getdents64, folder, entries, sizeof entries);
    if (length <= 0) break;
    for (long offset = 0; offset < length && !found;) {
      // struct linux_dirent64: inode, offset, record length, type, name.
      const char* record = entries + offset;
      unsigned short recordLength = 0;
      std::memcpy(&recordLength, record + 16, sizeof recordLength);
      const char* entryName = record + 19;
      offset += recordLength;
      if (entryName[0] < '0' || entryName[0] > '9') continue;
      const ProcLineNumbers pids = procLineNumbers(taskPath(entryName, "status").text, "NSpid:");
      if (pids.last() == tid && std::strlen(entryName) < size) {
        std::strcpy(name, entryName);
        found = true;
      }
    }
    if (found) break;
  }
  close(folder);
  return found;
}

int openStatFile(pid_t tid) {
  char name[16];
  if (procNumbersThisNamespace()) {
    std::snprintf(name, sizeof name, "%d", static_cast<int>(tid));
  } else if (!findTaskFolder(tid, name, sizeof name)) {
    return -1;
  }
  return open(taskPath(name, "stat").text, O_RDONLY | O_CLOEXEC);
}

// The state letter of a stat line, "<tid> (<name>) <state> ...": the name
// may hold any character, ')' too, but the fields after it hold none.
char stateLetter(const char* line, size_t length) {
  const char* close = nullptr;
  for (const char* cursor = line; cursor < line + length; ++cursor) {
    if (*cursor == ')') close = cursor;
  }
  if (close == nullptr || close + 2 >= line + length) return '\0';
  return close[2];
}

}  // namespace

bool isThreadOfThisProcess(pid_t tid) {
  if (tid <= 0) return false;
  const int savedErrno = errno;
  // Signal 0 only asks whether the thread is there; another process's thread is not found.
  const bool found = syscall(SYS_tgkill, getpid(), tid, 0) == 0 || errno != ESRCH;
  errno = savedErrno;
  return found;
}

ThreadRunStateReader::ThreadRunStateReader(pid_t tid) : m_tid(tid) {
  if (!isThreadOfThisProcess(tid)) {
    m_gone = true;
    return;
  }
  m_statFile = openStatFile(tid);
}

ThreadRunStateReader::~ThreadRunStateReader() {
  if (m_statFile >= 0) close(m_statFile);
}

ThreadRunState ThreadRunStateReader::read() {
  if (m_gone) return ThreadRunState::kGone;
  // The line's state lies within its first 64 bytes (a number, a name of at
  // most 15 bytes); reading past it does no harm.
  char line[128];
  const ssize_t length = m_statFile >= 0 ? pread(m_statFile, line, sizeof line, 0) : -1;
  if (length <= 0) {
    m_gone = !isThreadOfThisProcess(m_tid);
    return m_gone ? ThreadRunState::kGone : ThreadRunState::kUnknown;
  }
  switch (stateLetter(line, static_cast<size_t>(length))) {
    case 'S':
      return ThreadRunState::kAsleep;
    case 'Z':
    case 'X':
    case 'x':
      m_gone = true;
      return ThreadRunState::kGone;
    case '\0':
      return ThreadRunState::kUnknown;
    default:
      // R running or runnable, D waiting on the disk, T stopped, t stopped by a debugger.
      return ThreadRunState::kOnItsWay;
  }
}

}  // namespace bm
