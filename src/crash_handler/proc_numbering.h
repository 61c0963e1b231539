#pragma once
// Where the player's process and threads are in /proc. The handler lives in
// the player's PID namespace: its --pid, the crash message and ptrace number
// the player's process and threads there. /proc numbers those of the
// namespace it was mounted for, which may be one around the player's (a
// player that is the first process of a namespace of its own, started with
// the /proc of the machine): there the player's own numbers name other
// processes, or none. The NSpid line of a task's status lists its numbers
// from /proc's namespace down to its own, so each thread is known by both: the
// handler stops it by its own number and reads its /proc folder by /proc's.
#include <sys/types.h>

#include <string>
#include <vector>

namespace bm::crash {

inline constexpr const char* kProcRoot = "/proc";

// The player as the /proc at a root shows it.
struct PlayerInProc {
  pid_t pid = 0;  // in the player's namespace (and the handler's)
  // How many numbers a task of that namespace has in /proc (the fields of its
  // NSpid line): 1 when /proc numbers that namespace itself, and each number
  // is the same in both; 0 when /proc does not show the handler at all.
  int numbersInProc = 1;
  // The player's folder in /proc; 0 when the player could not be found there.
  pid_t procPid = 0;
};

// A thread of the player by its two numbers.
struct ThreadNumbers {
  pid_t tid = 0;      // in the player's namespace: the crash message's, and the one ptrace takes
  pid_t procTid = 0;  // its folder's in /proc/<procPid>/task
  bool operator==(const ThreadNumbers&) const = default;
};

// How many numbers the /proc at procRoot gives the handler (its own NSpid
// line's fields; 1 where the kernel has no PID namespaces); 0 when that /proc
// does not show the handler.
int numbersInProcOfHandler(const std::string& procRoot);

// Finds the player (pid, in the handler's namespace) in the /proc at procRoot.
// Where /proc numbers the handler's own namespace the player's folder is its
// pid, read from nothing. Elsewhere a process descriptor opened on pid names
// the player in /proc's numbers: no number of another process can be taken
// for it.
PlayerInProc findPlayerInProc(const std::string& procRoot, pid_t pid);

// The same where /proc gives numbersInProc numbers, with a process descriptor
// the handler opened on pid (-1 when none could be opened): the descriptor's
// fdinfo in /proc gives the player's /proc number, which the NSpid line of
// that folder's status must confirm.
PlayerInProc findPlayerByDescriptor(const std::string& procRoot, pid_t pid, int numbersInProc, int processDescriptor);

// The player's threads, in the system's order. Where the numbers differ, each
// thread's own number is the last of its NSpid line; a thread whose line
// cannot be read (it ended meanwhile) or does not hold the numbers of the
// player's namespace is left out, never given a number read elsewhere. Empty
// when the player was not found.
std::vector<ThreadNumbers> playerThreads(const std::string& procRoot, const PlayerInProc& player);

// The /proc number of the player's thread tid; 0 when /proc does not show it.
pid_t procTidOf(const std::string& procRoot, const PlayerInProc& player, pid_t tid);

}  // namespace bm::crash
