#include "support/child_player.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace bm::test {

ChildPlayer::ChildPlayer(const ChildPlayerSetting& setting) {
  m_pid = fork();
  if (m_pid == 0) {
    setenv("DISPLAY", setting.display.c_str(), 1);
    setenv("XDG_DATA_HOME", setting.userDataHome.c_str(), 1);
    setenv("SDL_AUDIODRIVER", setting.audioDriver.c_str(), 1);
    if (!setting.audioFile.empty()) setenv("SDL_DISKAUDIOFILE", setting.audioFile.c_str(), 1);
    ::signal(SIGTERM, SIG_DFL);
    if (setting.niceness != 0) setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) + setting.niceness);
    execl(setting.program.c_str(), setting.program.c_str(), "-gfx", "openGL", "-windowed", static_cast<char*>(nullptr));
    _exit(127);
  }
}

ChildPlayer::~ChildPlayer() { stop(); }

bool ChildPlayer::running() {
  int status = 0;
  return m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == 0;
}

bool ChildPlayer::waitForEnd(int limitMs) {
  for (int waited = 0; m_pid > 0 && waited < limitMs; waited += 50) {
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
      m_pid = -1;
      return true;
    }
    usleep(50000);
  }
  return m_pid <= 0;
}

bool ChildPlayer::stop() {
  if (m_pid <= 0) return true;
  ::kill(m_pid, SIGTERM);
  for (int waited = 0; waited < 30000; waited += 50) {
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
      m_pid = -1;
      return true;
    }
    usleep(50000);
  }
  kill();
  return false;
}

void ChildPlayer::kill() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

}  // namespace bm::test
