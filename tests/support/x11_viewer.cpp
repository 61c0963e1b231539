#include "support/x11_viewer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>

#include "support/file_tail.h"
#include "support/test_notes.h"

namespace bm::test {

void pauseMs(int milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000); }

namespace {

using Clock = std::chrono::steady_clock;

// A machine loaded far beyond its processors can stall one start past any fair wait while the next comes up
// in time: a play is not lost to a single slow start.
constexpr const char* kServerTries[] = {"first", "second"};
// A server asked to end (SIGTERM) that has not within this long is killed.
constexpr int kServerStopLimitMs = 10000;
// How much of the end of a try's standard error its problem shows.
constexpr std::size_t kErrorTailLines = 20;
constexpr std::uintmax_t kErrorTailBytes = 16384;

std::string secondsText(Clock::duration duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(duration).count());
  return text;
}

std::string limitText(int milliseconds) {
  if (milliseconds % 1000 == 0) return std::to_string(milliseconds / 1000) + " s";
  return secondsText(std::chrono::milliseconds(milliseconds));
}

// The end of a try's standard error, for its problem.
std::string errorTail(const std::string& errorFile) {
  const std::optional<std::vector<std::string>> lines = lastLinesOf(errorFile, kErrorTailLines, kErrorTailBytes);
  if (!lines) return "; its standard error could not be kept";
  if (lines->empty()) return "; it wrote nothing to its standard error";
  std::string tail = "; the end of its standard error:";
  for (const std::string& line : *lines) tail += "\n    " + line;
  return tail;
}

// One try at starting the server.
struct ServerTry {
  std::unique_ptr<ChildProcess> server;  // the server, when it gave its display number
  std::string displayName;               // ":" and its number
  std::string account;                   // how it went otherwise, with the end of its standard error
};

ServerTry tryServer(const std::string& program, const std::vector<std::string>& options, int waitLimitMs,
                    const std::string& errorFile) {
  ServerTry result;
  int numberPipe[2];
  if (pipe2(numberPipe, O_CLOEXEC) != 0) {
    result.account = "had no pipe for its display number";
    return result;
  }
  // -displayfd lets the server pick a free display number and tell it; the pipe's end it writes to is the
  // one descriptor of the test's it keeps.
  ChildProcessSetting setting;
  setting.command = {program, "-displayfd", std::to_string(numberPipe[1])};
  setting.command.insert(setting.command.end(), options.begin(), options.end());
  setting.errorFile = errorFile;
  setting.quietOutput = true;
  setting.keptDescriptor = numberPipe[1];
  const Clock::time_point started = Clock::now();
  auto server = std::make_unique<ChildProcess>(setting);
  close(numberPipe[1]);
  if (!server->started()) {
    close(numberPipe[0]);
    result.account = "could not be started (no process)";
    return result;
  }

  // The server writes its number once it accepts clients, then closes the pipe. Whether it has ended is
  // looked at between reads: a stand-in's own children may keep the pipe open after it has gone.
  const Clock::time_point deadline = started + std::chrono::milliseconds(waitLimitMs);
  std::string number;
  bool pipeOpen = true;
  bool ended = false;
  while (number.find('\n') == std::string::npos && (pipeOpen || number.empty())) {
    if (!server->running()) {
      ended = true;
      break;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    const int sliceMs = static_cast<int>(std::min<decltype(left)>(left, 50));
    if (!pipeOpen) {
      pauseMs(sliceMs);
      continue;
    }
    pollfd waiting{numberPipe[0], POLLIN, 0};
    if (poll(&waiting, 1, sliceMs) <= 0) continue;
    char buffer[16];
    const ssize_t got = read(numberPipe[0], buffer, sizeof buffer);
    if (got > 0) {
      number.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      pipeOpen = false;
    }
  }
  close(numberPipe[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();

  if (!ended && !number.empty()) {
    result.server = std::move(server);
    result.displayName = ":" + number;
    return result;
  }
  if (ended) {
    const std::optional<int> status = server->waitStatus();
    result.account = "ended with " + (status ? describeWaitStatus(*status) : std::string("no status")) + " after " +
                     secondsText(Clock::now() - started);
  } else if (server->stop(kServerStopLimitMs)) {
    result.account = "was still running, stopped";
  } else {
    result.account = "was still running and did not end when asked (SIGTERM), killed";
  }
  result.account += errorTail(errorFile);
  return result;
}

}  // namespace

PrivateXServer::PrivateXServer(int width, int height, const PrivateXServerSetting& setting) {
  const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::vector<std::string> options{"-screen", "0", geometry, "-nolisten", "tcp", "-noreset"};
  std::string accounts;
  for (const char* tryName : kServerTries) {
    // Without a folder for it (no temporary folder could be made), the server writes to the test's own.
    const std::string errorFile =
        m_errorFolder.path().empty() ? "" : m_errorFolder / (std::string("x_server_") + tryName + "_try_stderr.txt");
    ServerTry attempt = tryServer(setting.program, options, setting.waitLimitMs, errorFile);
    if (attempt.server) {
      m_server = std::move(attempt.server);
      m_displayName = attempt.displayName;
      // A play saved by the second try is no failure, but a machine that slow is worth a look.
      if (!accounts.empty()) tellNote(setting.program + " started on its second try:" + accounts);
      return;
    }
    accounts += std::string("\n  the ") + tryName + " try " + attempt.account;
  }
  m_problem = setting.program + " gave no display number within " + limitText(setting.waitLimitMs) +
              " (tried twice):" + accounts;
}

PrivateXServer::~PrivateXServer() {
  if (m_server) m_server->stop(kServerStopLimitMs);
}

void PrivateXServer::kill() {
  m_server.reset();
  m_displayName.clear();
}

X11Viewer::X11Viewer(const std::string& displayName) {
  m_display = XOpenDisplay(displayName.c_str());
  if (m_display == nullptr) return;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  m_hasXTest = XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor) == True;
}

X11Viewer::~X11Viewer() {
  if (m_display != nullptr) XCloseDisplay(m_display);
}

namespace {

// XGetImage of a window that has gone away raises an X error; the test then
// sees an empty picture instead of the default handler ending it.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

bool hasTitle(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  bool matches = false;
  if (XFetchName(display, window, &name) && name != nullptr) {
    matches = title == name;
    XFree(name);
  }
  return matches;
}

Window findTitled(Display* display, Window parent, const std::string& title) {
  Window root = 0, parentOfParent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &parentOfParent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes;
    if (hasTitle(display, children[i], title) && XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable) {
      found = children[i];
    } else {
      found = findTitled(display, children[i], title);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

bool X11Viewer::findWindow(const std::string& title, int limitMs) {
  if (m_display == nullptr) return false;
  XSetErrorHandler(ignoreXError);
  for (int waited = 0; waited <= limitMs; waited += 100) {
    m_window = findTitled(m_display, DefaultRootWindow(m_display), title);
    if (m_window != 0) return true;
    pauseMs(100);
  }
  return false;
}

ScreenPicture X11Viewer::grab() {
  ScreenPicture picture;
  if (m_display == nullptr || m_window == 0) return picture;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(m_display, m_window, &attributes)) return picture;
  XImage* image = XGetImage(m_display, m_window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return picture;
  picture.width = attributes.width;
  picture.height = attributes.height;
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  const auto shiftOf = [](unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    return shift;
  };
  const int redShift = shiftOf(image->red_mask), greenShift = shiftOf(image->green_mask),
            blueShift = shiftOf(image->blue_mask);
  // A 32-bit image in the machine's own byte order is read straight from its
  // rows: pixel by pixel through XGetPixel a grab costs a busy machine a large
  // share of a second, and the play-through grabs several times a second.
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
  for (int y = 0; y < picture.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<std::size_t>(y) * image->bytes_per_line);
    for (int x = 0; x < picture.width; ++x) {
      const unsigned long pixel = direct ? row[x] : XGetPixel(image, x, y);
      std::uint8_t* out = &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
      out[0] = static_cast<std::uint8_t>((pixel & image->red_mask) >> redShift);
      out[1] = static_cast<std::uint8_t>((pixel & image->green_mask) >> greenShift);
      out[2] = static_cast<std::uint8_t>((pixel & image->blue_mask) >> blueShift);
    }
  }
  XDestroyImage(image);
  return picture;
}

void X11Viewer::flush() { XSync(m_display, False); }

void X11Viewer::moveTo(int x, int y) {
  if (m_display == nullptr) return;
  const auto [screenX, screenY] = screenPoint(x, y);
  XTestFakeMotionEvent(m_display, DefaultScreen(m_display), screenX, screenY, CurrentTime);
  flush();
}

void X11Viewer::pressButton(int button) {
  if (m_display == nullptr) return;
  XTestFakeButtonEvent(m_display, static_cast<unsigned>(button), True, CurrentTime);
  flush();
}

void X11Viewer::releaseButton(int button) {
  if (m_display == nullptr) return;
  XTestFakeButtonEvent(m_display, static_cast<unsigned>(button), False, CurrentTime);
  flush();
}

void X11Viewer::clickAt(int x, int y) {
  moveTo(x, y);
  pauseMs(400);
  pressButton();
  pauseMs(180);
  releaseButton();
}

// The window's point on the screen (the window sits at the screen's top-left
// unless a window manager moved it).
std::pair<int, int> X11Viewer::screenPoint(int x, int y) {
  Window child = 0;
  int screenX = x, screenY = y;
  XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), x, y, &screenX, &screenY, &child);
  return {screenX, screenY};
}

void X11Viewer::clickAtOnce(int x, int y) {
  if (m_display == nullptr) return;
  const auto [screenX, screenY] = screenPoint(x, y);
  // Queued together and flushed once: the server takes the move and the press as one request stream.
  XTestFakeMotionEvent(m_display, DefaultScreen(m_display), screenX, screenY, CurrentTime);
  XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
  flush();
  pauseMs(180);
  releaseButton();
}

void X11Viewer::tapAt(int x, int y) {
  if (m_display == nullptr) return;
  const auto [screenX, screenY] = screenPoint(x, y);
  XTestFakeMotionEvent(m_display, DefaultScreen(m_display), screenX, screenY, CurrentTime);
  XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
  XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
  flush();
}

std::pair<int, int> X11Viewer::pointer() {
  if (m_display == nullptr || m_window == 0) return {-1, -1};
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, x = -1, y = -1;
  unsigned int buttons = 0;
  if (!XQueryPointer(m_display, m_window, &root, &child, &rootX, &rootY, &x, &y, &buttons)) return {-1, -1};
  return {x, y};
}

void X11Viewer::dragAlong(const std::vector<std::pair<int, int>>& points, int durationMs, Press press,
                          const std::function<void(int x, int y, double done)>& along) {
  if (points.empty() || m_display == nullptr) return;
  if (press == Press::withMove) {
    const auto [screenX, screenY] = screenPoint(points.front().first, points.front().second);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), screenX, screenY, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    flush();
  } else {
    moveTo(points.front().first, points.front().second);
    pauseMs(250);
    pressButton();
  }
  pauseMs(60);
  // Steps every ~16 ms, as a pointer reports a hand's movement.
  double length = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i)
    length += std::hypot(points[i].first - points[i - 1].first, points[i].second - points[i - 1].second);
  const int steps = std::max(1, durationMs / 16);
  int x = points.front().first, y = points.front().second;
  for (int step = 1; step <= steps; ++step) {
    double remaining = length * step / steps;
    std::size_t segment = 1;
    for (; segment < points.size(); ++segment) {
      const double piece = std::hypot(points[segment].first - points[segment - 1].first,
                                      points[segment].second - points[segment - 1].second);
      if (remaining <= piece || segment + 1 == points.size()) {
        const double t = piece > 0.0 ? std::min(1.0, remaining / piece) : 1.0;
        x = static_cast<int>(std::lround(points[segment - 1].first + t * (points[segment].first - points[segment - 1].first)));
        y = static_cast<int>(std::lround(points[segment - 1].second + t * (points[segment].second - points[segment - 1].second)));
        moveTo(x, y);
        break;
      }
      remaining -= piece;
    }
    if (points.size() == 1) moveTo(points.front().first, points.front().second);
    pauseMs(16);
    if (along) along(x, y, static_cast<double>(step) / steps);
  }
  pauseMs(40);
  releaseButton();
}

void X11Viewer::pressKey(const std::string& keysymName) {
  if (m_display == nullptr) return;
  const KeySym symbol = XStringToKeysym(keysymName.c_str());
  const KeyCode code = XKeysymToKeycode(m_display, symbol);
  if (code == 0) return;
  XTestFakeKeyEvent(m_display, code, True, CurrentTime);
  flush();
  pauseMs(80);
  XTestFakeKeyEvent(m_display, code, False, CurrentTime);
  flush();
}

}  // namespace bm::test
