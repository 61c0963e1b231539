/*
 * Turns the settings of a player into the command, environment and niceness of a child process,
 * and ends that process together with the player object.
 */
#include "support/child_player.h"

namespace bm::test {
namespace {

ChildProcessSetting processSetting(const ChildPlayerSetting& setting) {
  ChildProcessSetting process;
  process.command = {setting.program, "-gfx", "openGL", "-windowed"};
  process.environment = {{"DISPLAY", setting.display},
                         {"XDG_DATA_HOME", setting.userDataHome},
                         {"SDL_AUDIODRIVER", setting.audioDriver}};
  if (!setting.audioFile.empty()) process.environment["SDL_DISKAUDIOFILE"] = setting.audioFile;
  process.errorFile = setting.errorFile;
  process.niceness = setting.niceness;
  return process;
}

}  // namespace

ChildPlayer::ChildPlayer(const ChildPlayerSetting& setting) : m_process(processSetting(setting)) {}

// With the default limit this can block for up to 60 seconds while the player closes, before it is
// killed.
ChildPlayer::~ChildPlayer() { stop(); }

}  // namespace bm::test
