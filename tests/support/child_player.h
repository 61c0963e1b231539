#pragma once
// The player run as a child process on a given X display, with a per-user
// folder of the test's own, as a viewer starts it from a desktop.
#include <sys/types.h>

#include <optional>
#include <string>

#include "support/child_process.h"

namespace bm::test {

// A player asked to close has this long to do so: it answers at its next frame, then writes its saves and
// its events and joins its threads, on a busy machine at a frame a second or less.
constexpr int kPlayerCloseLimitMs = 60000;

struct ChildPlayerSetting {
  std::string program;       // the player's executable
  std::string display;       // the X display its window opens on
  std::string userDataHome;  // its XDG_DATA_HOME: where its saves and settings live
  // SDL's audio driver: "dummy" mixes into nothing; "disk" writes the mixed
  // output to audioFile as it is played.
  std::string audioDriver = "dummy";
  std::string audioFile;
  // Where its standard error goes, written anew (empty: the test's own).
  std::string errorFile;
  // Added to the player's nice value: where players share a small machine,
  // the viewer's looks and hand (the test, its X server) come before their
  // drawing, as a person's eyes do not wait for the machine.
  int niceness = 0;
};

class ChildPlayer {
 public:
  explicit ChildPlayer(const ChildPlayerSetting& setting);
  ~ChildPlayer();
  ChildPlayer(const ChildPlayer&) = delete;
  ChildPlayer& operator=(const ChildPlayer&) = delete;

  bool running() { return m_process.running(); }
  // Waits up to the limit for the player to end by itself (its own Quit); gives whether it did.
  bool waitForEnd(int limitMs) { return m_process.waitForEnd(limitMs); }
  // Asks the player to close (SIGTERM, as a session ending does) and waits
  // for it; one that has not gone within the limit is killed. Gives
  // whether it closed by itself (or had ended already).
  bool stop(int limitMs = kPlayerCloseLimitMs) { return m_process.stop(limitMs); }
  // SIGKILL: the player ends at once, as in a power cut, with none of its own
  // leaving done.
  void kill() { m_process.kill(); }

  // How the player ended, as waitpid tells it; nothing while it runs.
  std::optional<int> waitStatus() const { return m_process.waitStatus(); }
  // Its process id, kept once it has ended: its crash reports name it.
  pid_t pid() const { return m_process.pid(); }

 private:
  ChildProcess m_process;
};

}  // namespace bm::test
