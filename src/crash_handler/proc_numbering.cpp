#include "crash_handler/proc_numbering.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/proc_status_line.h"

namespace bm::crash {
namespace {

std::vector<pid_t> numberedEntries(const std::string& folder) {
  std::vector<pid_t> numbers;
  DIR* directory = opendir(folder.c_str());
  if (!directory) return numbers;
  while (const dirent* entry = readdir(directory)) {
    const pid_t number = static_cast<pid_t>(std::atoi(entry->d_name));
    if (number > 0) numbers.push_back(number);
  }
  closedir(directory);
  return numbers;
}

std::string processFolder(const std::string& procRoot, pid_t procPid) {
  return procRoot + "/" + std::to_string(procPid);
}

// A task's own number, from the NSpid line of its status in folder, whose
// first number is procNumber: the last, when the line has as many numbers as
// a task of the player's namespace has; 0 otherwise.
pid_t ownNumberOfTask(const std::string& folder, pid_t procNumber, int numbersInProc) {
  const ProcLineNumbers numbers = procLineNumbers((folder + "/status").c_str(), "NSpid:");
  if (numbers.count != numbersInProc || numbers.first() != procNumber) return 0;
  return static_cast<pid_t>(numbers.last());
}

}  // namespace

int numbersInProcOfHandler(const std::string& procRoot) {
  const std::string status = procRoot + "/self/status";
  if (access(status.c_str(), R_OK) != 0) return 0;
  // A kernel built without PID namespaces writes no NSpid line: its /proc
  // numbers the one namespace there is.
  const ProcLineNumbers numbers = procLineNumbers(status.c_str(), "NSpid:");
  return numbers.count == 0 ? 1 : numbers.count;
}

PlayerInProc findPlayerInProc(const std::string& procRoot, pid_t pid) {
  const int numbersInProc = numbersInProcOfHandler(procRoot);
  if (numbersInProc == 1) return {pid, 1, pid};
  if (numbersInProc == 0) return {pid, 0, 0};
  const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const PlayerInProc player = findPlayerByDescriptor(procRoot, pid, numbersInProc, descriptor);
  if (descriptor >= 0) close(descriptor);
  return player;
}

PlayerInProc findPlayerByDescriptor(const std::string& procRoot, pid_t pid, int numbersInProc, int processDescriptor) {
  PlayerInProc player{pid, numbersInProc, 0};
  if (processDescriptor < 0) return player;
  // The kernel prints the process's number in the numbering of the /proc the
  // fdinfo is read from: 0 when that namespace does not hold it, -1 once it has ended.
  const ProcLineNumbers procPid =
      procLineNumbers((procRoot + "/self/fdinfo/" + std::to_string(processDescriptor)).c_str(), "Pid:");
  if (procPid.count != 1 || procPid.first() <= 0) return player;
  const pid_t candidate = static_cast<pid_t>(procPid.first());
  if (ownNumberOfTask(processFolder(procRoot, candidate), candidate, numbersInProc) == pid) {
    player.procPid = candidate;
  }
  return player;
}

std::vector<ThreadNumbers> playerThreads(const std::string& procRoot, const PlayerInProc& player) {
  std::vector<ThreadNumbers> threads;
  if (player.procPid <= 0) return threads;
  const std::string taskFolder = processFolder(procRoot, player.procPid) + "/task";
  for (const pid_t procTid : numberedEntries(taskFolder)) {
    if (player.numbersInProc == 1) {
      threads.push_back({procTid, procTid});
      continue;
    }
    const pid_t tid = ownNumberOfTask(taskFolder + "/" + std::to_string(procTid), procTid, player.numbersInProc);
    if (tid > 0) threads.push_back({tid, procTid});
  }
  return threads;
}

pid_t procTidOf(const std::string& procRoot, const PlayerInProc& player, pid_t tid) {
  if (player.procPid <= 0) return 0;
  if (player.numbersInProc == 1) return tid;
  for (const ThreadNumbers& thread : playerThreads(procRoot, player)) {
    if (thread.tid == tid) return thread.procTid;
  }
  return 0;
}

}  // namespace bm::crash
