#pragma once
// The player's window as a viewer sits in front of it: an X server of the
// play's own, the size of the film (so tests running beside it neither cover
// its window nor move its pointer), the player started on it, and the
// viewer's pointer and keys through XTest.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "support/child_player.h"
#include "support/viewer_frame_meter.h"
#include "support/screen_picture.h"
#include "support/x11_viewer.h"

namespace fw::viewer {

// Bounds that end a stuck play rather than judge its speed: llvmpipe on a busy
// machine can take many seconds for a first frame.
constexpr int kWindowLimitMs = 90000;
constexpr int kNodeLimitMs = 60000;
// Where the pointer rests between acts: over the picture's top, away from choices, menus and prompts.
constexpr int kRestX = 640;
constexpr int kRestY = 24;

using Press = bm::test::X11Viewer::Press;

class ViewerWindow {
 public:
  // size: the film's, in pixels; program: the player; userDataHome: its per-user folder, kept across its runs;
  // keptFolder: where the crash reports of its runs are copied, to outlive the per-user folder.
  ViewerWindow(std::pair<int, int> size, std::string program, std::string userDataHome,
               std::filesystem::path keptFolder);
  ~ViewerWindow();

  bool serverRunning() const { return m_server->running(); }
  const std::string& problem() const { return m_server->problem(); }

  // Starts the player and waits for its window (fails the test fatally when
  // none comes). audioFile, when given, records the player's sound output there. Its standard error goes to a
  // file of the run's own in the per-user folder, whose end a failed exit shows.
  void start(const std::string& audioFile = {});
  // Closes the player as a session's end does (SIGTERM), and waits for it. However the run ended (by its own
  // Quit, by this, or before it was asked), it must have ended by itself with status 0: one that did not
  // close within bm::test::kPlayerCloseLimitMs (then killed), or ended with another status or a signal,
  // fails the test, with the end of its standard error. So does a crash report of the run's player.
  void stop();
  // Kills the player at once (SIGKILL): a run the play cuts short on purpose, whose end is not judged (but
  // for a player that had already ended by itself, judged as stop() does). A crash report of the run's
  // player fails the test all the same.
  void kill();
  bool playerRunning() { return m_player && m_player->running(); }
  // Waits up to the limit for the player to end by itself (its own Quit); gives whether it did.
  bool waitForPlayerToEnd(int limitMs);
  // The player's starts in the play, counted from 1: the one running now, or the last.
  int run() const { return m_run; }
  // The runs ended by a kill (kill(), or a stop() the player did not answer), with none of the player's own
  // leaving done: what it had not written yet went with it.
  const std::set<int>& runsCutShort() const { return m_runsCutShort; }
  // The run each session in the player's events file was written by (support/viewer_picks.h): a session
  // first found in the file once a run has ended is that run's, since each run writes its events only while
  // it runs, and runs follow one another.
  const std::map<std::string, int>& runOfSession() const { return m_runOfSession; }

  bm::test::X11Viewer& viewer() { return *m_viewer; }
  // A look at the window; the frame meter counts the new frames it shows, and the watcher, when one is set,
  // sees it too.
  bm::test::ScreenPicture grab() {
    bm::test::ScreenPicture picture = m_viewer->grab();
    meter.look(picture);
    if (watcher) watcher(picture);
    return picture;
  }
  void rest() { m_viewer->moveTo(kRestX, kRestY); }

  // A click where the play's way of pressing sends it: after resting on the
  // spot, or with the move in the same request.
  void press(int x, int y);
  // Holds the button down on a spot for a while, pressed the play's way.
  void hold(int x, int y, int durationMs);

  const int width;
  const int height;
  Press pressing = Press::afterPause;  // how this part of the play presses buttons
  FrameMeter meter;  // the player's pace, as the looks at its window see it
  // Sees every look while set: something brief the play must not miss while it waits for something else.
  std::function<void(const bm::test::ScreenPicture&)> watcher;

 private:
  std::string m_program;
  std::string m_userDataHome;
  std::filesystem::path m_keptFolder;
  std::unique_ptr<bm::test::PrivateXServer> m_server;
  std::unique_ptr<bm::test::ChildPlayer> m_player;
  std::unique_ptr<bm::test::X11Viewer> m_viewer;
  // After a run has ended: tells the sessions it wrote, and judges its end unless it was cut short on purpose.
  void endRun(bool closedInTime, bool cutShort);
  std::string errorFile(int run) const;
  // The last lines of a run's standard error, for messages.
  std::string errorTail(int run) const;
  // Fails the test for each report the run's crash handler wrote (once the handler has ended), keeping the
  // report's file; gives whether there was one.
  bool checkCrashReports(pid_t pid, const std::string& howItEnded);

  int m_run = 0;
  std::filesystem::file_time_type m_runStart;  // the file clock's time as the run began
  std::set<int> m_runsCutShort;
  std::map<std::string, int> m_runOfSession;
};

}  // namespace fw::viewer
