// Finding the player and its threads in /proc, in a /proc made up here whose
// numbers are those of a PID namespace around the player's, and in this
// process's own /proc.
#include "crash_handler/proc_numbering.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace bm::crash {

void PrintTo(const ThreadNumbers& thread, std::ostream* out) {
  *out << thread.tid << " (/proc " << thread.procTid << ")";
}

namespace {

// A /proc as the kernel writes the files read here, for a player that is the
// first process of its namespace: /proc gives each of its tasks two numbers.
class MadeUpProc {
 public:
  const std::string& root() const { return m_folder.path(); }

  // "NSpid:" and the numbers, from /proc's namespace down; "" for a kernel
  // without PID namespaces, which writes no NSpid line.
  void handler(const std::string& numbers) { write("self/status", statusText(numbers)); }
  // A process descriptor's fdinfo, its "Pid:" as given.
  void descriptor(int number, const std::string& pid) {
    write("self/fdinfo/" + std::to_string(number), "pos:\t0\nflags:\t02000002\nmnt_id:\t15\nino:\t1057\nPid:\t" + pid +
                                                         "\nNSpid:\t" + pid + "\n");
  }
  // A thread's folder (and, for the main thread, its process's status);
  // numbers "" for a folder whose status cannot be read (it ended meanwhile).
  void task(pid_t procPid, pid_t procTid, const std::string& numbers) {
    const std::string process = std::to_string(procPid);
    const std::string folder = process + "/task/" + std::to_string(procTid);
    std::filesystem::create_directories(root() + "/" + folder);
    if (numbers.empty()) return;
    write(folder + "/status", statusText(numbers));
    if (procTid == procPid) write(process + "/status", statusText(numbers));
  }

 private:
  static std::string statusText(const std::string& numbers) {
    return "Name:\ttest_services\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t1\nNgid:\t0\nPid:\t1\nPPid:\t0\n" +
           (numbers.empty() ? std::string() : "NSpid:\t" + numbers + "\nNSpgid:\t1\n");
  }
  void write(const std::string& path, const std::string& text) {
    const std::filesystem::path file = root() + "/" + path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  test::TempFolder m_folder;
};

// The player is pid 1 of its namespace, /proc's 4200; the machine's own
// first process, /proc's 1, is there too.
void fillOuterProc(MadeUpProc& proc) {
  proc.handler("4203\t3");
  proc.task(1, 1, "1");
  proc.task(4200, 4200, "4200\t1");
  proc.task(4200, 4201, "4201\t2");
}

TEST(ProcNumbering, ThePlayerIsFoundByItsDescriptorOnlyWhereItsStatusConfirmsIt) {
  struct Case {
    const char* what;
    int descriptor;         // -1: none could be opened
    const char* fdinfoPid;  // nullptr: no fdinfo
    pid_t procPid;          // 0: not found
  };
  const Case cases[] = {
      {"the player's descriptor", 9, "4200", 4200},
      {"no descriptor could be opened", -1, nullptr, 0},
      {"no fdinfo for the descriptor", 9, nullptr, 0},
      {"the player ended", 9, "-1", 0},
      {"/proc's namespace does not hold the player", 9, "0", 0},
      // The player's own number, which is the machine's first process's in /proc.
      {"a folder of another namespace's process", 9, "1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MadeUpProc proc;
    fillOuterProc(proc);
    if (c.fdinfoPid) proc.descriptor(c.descriptor, c.fdinfoPid);
    ASSERT_EQ(numbersInProcOfHandler(proc.root()), 2);
    const PlayerInProc player = findPlayerByDescriptor(proc.root(), 1, 2, c.descriptor);
    EXPECT_EQ(player.procPid, c.procPid);
    EXPECT_EQ(player.pid, 1);
    if (c.procPid == 0) {
      // No thread to stop or to name: none is given a number read elsewhere.
      EXPECT_TRUE(playerThreads(proc.root(), player).empty());
      EXPECT_EQ(procTidOf(proc.root(), player, 1), 0);
    }
  }
}

// Each thread by its own number, the last of its status's NSpid line; a
// thread whose line is unreadable, or holds the numbers of another namespace,
// is left out.
TEST(ProcNumbering, ThePlayersThreadsAreKnownByBothTheirNumbers) {
  MadeUpProc proc;
  fillOuterProc(proc);
  proc.task(4200, 4205, "4205\t6");
  proc.task(4200, 4206, "");            // ended while its folder was listed
  proc.task(4200, 4207, "4207");        // one number: a task of /proc's own namespace
  proc.task(4200, 4208, "4208\t9\t3");  // a task of a namespace below the player's
  proc.task(4200, 4209, "4210\t7");     // a status that is not its folder's
  const PlayerInProc player{1, 2, 4200};
  std::vector<ThreadNumbers> threads = playerThreads(proc.root(), player);
  std::ranges::sort(threads, {}, &ThreadNumbers::tid);
  EXPECT_EQ(threads, (std::vector<ThreadNumbers>{{1, 4200}, {2, 4201}, {6, 4205}}));
  EXPECT_EQ(procTidOf(proc.root(), player, 6), 4205);
  EXPECT_EQ(procTidOf(proc.root(), player, 1), 4200);
  for (const pid_t notShown : {3, 7, 9, 4206, 4207}) {
    EXPECT_EQ(procTidOf(proc.root(), player, notShown), 0) << notShown;
  }
}

// Where /proc numbers the handler's own namespace (the only one, on a kernel
// without PID namespaces), the player's numbers are its folders', read from
// nothing (no status is needed); where /proc does not show the handler at
// all, nothing of it is the player's.
TEST(ProcNumbering, AProcOfTheHandlersOwnNamespaceTakesEveryNumberAsItIs) {
  for (const char* handlerNumbers : {"4203", ""}) {
    SCOPED_TRACE(*handlerNumbers ? "one number" : "no NSpid line");
    MadeUpProc proc;
    proc.handler(handlerNumbers);
    proc.task(4200, 4200, "");
    proc.task(4200, 4201, "");
    const PlayerInProc player = findPlayerInProc(proc.root(), 4200);
    EXPECT_EQ(player.numbersInProc, 1);
    EXPECT_EQ(player.procPid, 4200);
    std::vector<ThreadNumbers> threads = playerThreads(proc.root(), player);
    std::ranges::sort(threads, {}, &ThreadNumbers::tid);
    EXPECT_EQ(threads, (std::vector<ThreadNumbers>{{4200, 4200}, {4201, 4201}}));
    EXPECT_EQ(procTidOf(proc.root(), player, 4201), 4201);
  }

  MadeUpProc foreign;
  foreign.task(4200, 4200, "");
  const PlayerInProc notShown = findPlayerInProc(foreign.root(), 4200);
  EXPECT_EQ(notShown.numbersInProc, 0);
  EXPECT_EQ(notShown.procPid, 0);
  EXPECT_TRUE(playerThreads(foreign.root(), notShown).empty());
}

// This process in the /proc it runs with, whatever namespace that numbers.
TEST(ProcNumbering, FindsThisProcessAndThisThreadInItsOwnProc) {
  const PlayerInProc self = findPlayerInProc(kProcRoot, getpid());
  ASSERT_GT(self.procPid, 0);
  EXPECT_EQ(std::filesystem::canonical("/proc/self").filename().string(), std::to_string(self.procPid));
  const std::vector<ThreadNumbers> threads = playerThreads(kProcRoot, self);
  const pid_t thisThread = gettid();
  EXPECT_NE(std::ranges::find(threads, thisThread, &ThreadNumbers::tid), threads.end());
  const pid_t procTid = procTidOf(kProcRoot, self, thisThread);
  EXPECT_EQ(std::filesystem::canonical("/proc/thread-self").filename().string(), std::to_string(procTid));
}

}  // namespace
}  // namespace bm::crash
