#pragma once
// Acts as a viewer in front of an X server: finds a window by its title,
// reads back what it shows and sends pointer and key events through the XTest
// extension, so the program under test sees them as a person's input.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/screen_picture.h"
#include "support/temp_folder.h"

typedef struct _XDisplay Display;

namespace bm::test {

struct PrivateXServerSetting {
  // The server (a name looked up on the PATH, or a path): Xvfb, or a stand-in that answers -displayfd as it does.
  std::string program = "Xvfb";
  // How long each try may take to give its display number: a loaded machine may take a while.
  int waitLimitMs = 30000;
};

// An Xvfb of its own for one test, so no other window covers the one the test
// reads and no other test moves its pointer. A server that gives no display
// number in time is stopped and started once more; when neither try gives one,
// problem() tells how each ended, with the end of its standard error.
class PrivateXServer {
 public:
  PrivateXServer(int width, int height, const PrivateXServerSetting& setting = {});
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  bool running() const { return !m_displayName.empty(); }
  const std::string& displayName() const { return m_displayName; }
  const std::string& problem() const { return m_problem; }

  // Ends the server at once (SIGKILL), none of its own leaving done: its display goes away under the programs
  // on it, as a crashed server's does.
  void kill();

 private:
  // Each try's standard error, in a file of its own: the running server's stays open on it until it ends.
  TempFolder m_errorFolder;
  std::unique_ptr<ChildProcess> m_server;  // the try that gave its display number
  std::string m_displayName;
  std::string m_problem;
};

class X11Viewer {
 public:
  explicit X11Viewer(const std::string& displayName);
  ~X11Viewer();
  X11Viewer(const X11Viewer&) = delete;
  X11Viewer& operator=(const X11Viewer&) = delete;

  bool connected() const { return m_display != nullptr; }
  bool hasXTest() const { return m_hasXTest; }

  // Waits up to the limit for a viewable top-level window with this title.
  bool findWindow(const std::string& title, int limitMs);
  // The window's picture, empty when it cannot be read (e.g. it has closed).
  ScreenPicture grab();

  // Pointer and keys, in window coordinates. Each call returns once the X server has the event.
  void moveTo(int x, int y);
  void pressButton(int button = 1);
  void releaseButton(int button = 1);
  // Moves there, rests a moment as a person would, then clicks.
  void clickAt(int x, int y);
  // Moves there and presses in one request, as a quick hand or a touch screen
  // sends them: the program sees the move and the press together.
  void clickAtOnce(int x, int y);
  // Moves there, presses and releases in one request, as a touch screen's tap
  // sends them: the program sees the move, the press and the release in one frame.
  void tapAt(int x, int y);
  // Where the pointer is, in window coordinates (the program may have moved it).
  std::pair<int, int> pointer();

  // How the button goes down at a drag's start: after the pointer has rested
  // there, or in the same request as the move there.
  enum class Press { afterPause, withMove };
  // Presses at the first point, moves through the others over the given time,
  // releases. along, when given, is called after each step with the pointer's
  // place and the share of the path done, the button still held.
  void dragAlong(const std::vector<std::pair<int, int>>& points, int durationMs, Press press = Press::afterPause,
                 const std::function<void(int x, int y, double done)>& along = {});
  void pressKey(const std::string& keysymName);

 private:
  void flush();
  std::pair<int, int> screenPoint(int x, int y);

  Display* m_display = nullptr;
  unsigned long m_window = 0;
  bool m_hasXTest = false;
};

void pauseMs(int milliseconds);

}  // namespace bm::test
