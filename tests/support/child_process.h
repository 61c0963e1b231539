#pragma once
// A program the test runs as a child process: the player, an X server. Its
// standard error goes to a file the test reads when something goes wrong; its
// environment, signals and priority are set in the child before the program
// runs; and it is stopped as a session's end stops a program: SIGTERM, a
// bounded wait, then SIGKILL. Its wait status is collected once, by whichever
// look finds it ended, and kept: a later look neither loses it nor signals a
// process id that may by then be another process's.
#include <signal.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bm::test {

// How a child ends that never came to run its program.
constexpr int kNoErrorFileStatus = 126;  // its standard error file could not be opened
constexpr int kCannotRunStatus = 127;    // the program could not be run; it wrote "cannot run <program>: <reason>"

struct ChildProcessSetting {
  // The program, then its arguments. A program named without a '/' is looked up on the PATH.
  std::vector<std::string> command;
  // Set in its environment, over the test's own.
  std::map<std::string, std::string> environment;
  // Where its standard error goes, written anew (empty: the test's own).
  std::string errorFile;
  // Its standard output goes to /dev/null: for a program whose chatter no test reads.
  bool quietOutput = false;
  // Set back to their default action in the child: an ignored signal stays ignored across exec, and a test
  // run that ignores the one a child is asked to end by must not keep it from ending.
  std::vector<int> defaultSignals{SIGTERM};
  // Added to its nice value.
  int niceness = 0;
  // A descriptor of the test's the program keeps across exec (its close-on-exec flag is cleared in the
  // child alone); -1 for none. Every other descriptor of the test's above the standard three is closed in
  // the child, close-on-exec or not: the program holds none of the test's files or pipes.
  int keptDescriptor = -1;
};

class ChildProcess {
 public:
  explicit ChildProcess(const ChildProcessSetting& setting);
  // One still running is killed (SIGKILL) and collected: an owner that would have it close by itself asks
  // with stop() first.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Whether there is a process (fork can fail); one that never started counts as ended, with no status.
  bool started() const { return m_pid > 0; }
  // Its process id, kept once it has ended: what it left behind (a crash report) may name it.
  pid_t pid() const { return m_pid; }

  bool running();
  // Waits up to the limit for it to end by itself; gives whether it did.
  bool waitForEnd(int limitMs);
  // Asks it to end (SIGTERM) and waits up to the limit; one still running then is killed. Gives whether it
  // ended when asked, or had ended already.
  bool stop(int limitMs);
  // SIGKILL, and collects it: it ends at once, none of its own leaving done.
  void kill();
  // Sends it the signal while it runs; nothing once it has ended.
  void signal(int number);

  // How it ended, as waitpid tells it; nothing while it runs (or when it could not be collected).
  std::optional<int> waitStatus() const { return m_waitStatus; }

 private:
  // Collects its status when it has ended; gives whether it has.
  bool collect(int waitOptions);

  pid_t m_pid = -1;  // -1 when fork failed
  bool m_ended = false;
  std::optional<int> m_waitStatus;  // set once collected
};

// "status 0", "status 3", "signal 11 (Segmentation fault)": how a wait status reads in messages.
std::string describeWaitStatus(int waitStatus);

}  // namespace bm::test
