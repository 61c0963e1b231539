#include "support/x11_viewer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

namespace bm::test {

void pauseMs(int milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000); }

PrivateXServer::PrivateXServer(int width, int height, const PrivateXServerSetting& setting) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    m_problem = "no pipe for the X server's display number";
    return;
  }
  const std::string screen = "0";
  const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string displayFd = std::to_string(pipeEnds[1]);
  m_pid = fork();
  if (m_pid == 0) {
    close(pipeEnds[0]);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
    }
    // -displayfd lets the server pick a free display number and tell it.
    execlp(setting.program.c_str(), setting.program.c_str(), "-displayfd", displayFd.c_str(), "-screen", screen.c_str(), geometry.c_str(), "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string number;
  pollfd waiting{pipeEnds[0], POLLIN, 0};
  // The server writes its number once it accepts clients.
  while (poll(&waiting, 1, setting.waitLimitMs) > 0) {
    char buffer[16];
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
    if (number.find('\n') != std::string::npos) break;
  }
  close(pipeEnds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  if (number.empty()) {
    m_problem = setting.program + " did not start (is it installed?)";
    return;
  }
  m_displayName = ":" + number;
}

PrivateXServer::~PrivateXServer() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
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
