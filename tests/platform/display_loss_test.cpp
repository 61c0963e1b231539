#include "platform/display_loss.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/x11_viewer.h"

namespace bm::test {
namespace {

constexpr int kWaitLimitMs = 30000;

bool readByte(int descriptor) {
  pollfd readable {descriptor, POLLIN, 0};
  char byte = 0;
  return poll(&readable, 1, kWaitLimitMs) == 1 && read(descriptor, &byte, 1) == 1;
}

// The server dies while the program has requests to send. A thread that
// finds the socket readable meets the loss as a read; a thread that writes
// while another already reads the connection writes without looking, and its
// write meets the closed socket first. The program still ends with the
// display-loss status, never by SIGPIPE, whatever the signal's disposition
// was before. The write is made here on the connection's socket itself, as
// the X library makes it then, so the order is the same on every run.
TEST(DisplayLoss, AWriteToTheDeadServerEndsWithTheDisplayLossStatus) {
  PrivateXServer server(320, 240);
  ASSERT_TRUE(server.running()) << server.problem();
  int toTest[2];
  int toChild[2];
  ASSERT_EQ(pipe(toTest), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(toTest[0]);
    close(toChild[1]);
    signal(SIGPIPE, SIG_DFL);
    Display* display = XOpenDisplay(server.displayName().c_str());
    if (display == nullptr) _exit(100);
    watchForDisplayLoss();
    if (write(toTest[1], "r", 1) != 1 || !readByte(toChild[0])) _exit(101);
    const char request[4] = {127, 0, 1, 0};  // a no-op request, as the library would send it
    if (write(ConnectionNumber(display), request, sizeof request) >= 0) _exit(103);
    for (int sent = 0; sent < 1000; ++sent) {
      XNoOp(display);
      XFlush(display);
    }
    _exit(102);
  }
  close(toTest[1]);
  close(toChild[0]);
  const bool ready = readByte(toTest[0]);
  server.kill();
  EXPECT_EQ(write(toChild[1], "g", 1), 1);
  close(toTest[0]);
  close(toChild[1]);

  int status = 0;
  pid_t ended = 0;
  for (int waited = 0; waited < kWaitLimitMs && ended == 0; waited += 10) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the program went on " << kWaitLimitMs << " ms after its display went away";
  }
  ASSERT_TRUE(ready) << "the program never connected to the server";
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status) << " (" << strsignal(WTERMSIG(status))
                                    << ")";
  EXPECT_EQ(WEXITSTATUS(status), kDisplayLostStatus);
}

}  // namespace
}  // namespace bm::test
