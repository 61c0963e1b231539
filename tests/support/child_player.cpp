#include "support/child_player.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace bm::test {

ChildPlayer::ChildPlayer(const ChildPlayerSetting& setting) {
  m_pid = fork();
  if (m_pid == 0) {
    setenv("DISPLAY", setting.display.c_str(), 1);
    setenv("XDG_DATA_HOME", setting.userDataHome.c_str(), 1);
    setenv("SDL_AUDIODRIVER", setting.audioDriver.c_str(), 1);
    if (!setting.audioFile.empty()) setenv("SDL_DISKAUDIOFILE", setting.audioFile.c_str(), 1);
    if (!setting.errorFile.empty()) {
      const int descriptor = open(setting.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (descriptor < 0 || dup2(descriptor, STDERR_FILENO) < 0) _exit(126);
      close(descriptor);
    }
    ::signal(SIGTERM, SIG_DFL);
    if (setting.niceness != 0) setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) + setting.niceness);
    execl(setting.program.c_str(), setting.program.c_str(), "-gfx", "openGL", "-windowed", static_cast<char*>(nullptr));
    _exit(127);
  }
}

ChildPlayer::~ChildPlayer() { stop(); }

bool ChildPlayer::reap(int options) {
  if (m_pid <= 0 || m_waitStatus) return true;
  int status = 0;
  if (waitpid(m_pid, &status, options) != m_pid) return false;
  m_waitStatus = status;
  return true;
}

bool ChildPlayer::running() { return !reap(WNOHANG); }

bool ChildPlayer::waitForEnd(int limitMs) {
  for (int waited = 0; !reap(WNOHANG); waited += 50) {
    if (waited >= limitMs) return false;
    usleep(50000);
  }
  return true;
}

bool ChildPlayer::stop(int limitMs) {
  if (reap(WNOHANG)) return true;
  ::kill(m_pid, SIGTERM);
  if (waitForEnd(limitMs)) return true;
  kill();
  return false;
}

void ChildPlayer::kill() {
  if (reap(WNOHANG)) return;
  ::kill(m_pid, SIGKILL);
  reap(0);
}

std::string describeWaitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return "status " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus))
    return "signal " + std::to_string(WTERMSIG(waitStatus)) + " (" + strsignal(WTERMSIG(waitStatus)) + ")";
  return "wait status " + std::to_string(waitStatus);
}

}  // namespace bm::test
