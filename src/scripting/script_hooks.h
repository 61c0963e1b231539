#pragma once
// What the script manager needs of the engine and the localisation manager,
// as narrow interfaces: those managers implement them and hand them to the
// script manager; tests hand it recording fakes.
#include <cstdint>
#include <string>

namespace fv {

// Engine state flag: the story is paused (no timers, no "frame", no step).
inline constexpr uint64_t kEngineStatePaused = 0x100;

class ScriptEngineHooks {
 public:
  virtual ~ScriptEngineHooks() = default;
  // The engine's state flags (fv::FrameWeave::getFlags).
  virtual uint64_t getFlags() const = 0;
  // The engine's game time in seconds (fv::FrameWeave::getTime).
  virtual double getTime() const = 0;
  // Hides every clip and still-image entity of the story world.
  virtual void hideClips() = 0;
  // Hides every choice of the story world, from the first entity on.
  virtual void hideChoices() = 0;
};

class ScriptLocalizationHooks {
 public:
  virtual ~ScriptLocalizationHooks() = default;
  // Times the subtitle line (hashId of its name) by the named script timer
  // (bm::LocalizationManager::setSubtitleSyncTimer).
  virtual void setSubtitleSyncTimer(uint32_t subtitleLineId, const std::string& timerName) = 0;
};

}  // namespace fv
