#pragma once
// What the script manager needs of the engine, as a narrow interface: the
// engine implements it and hands it to the script manager; tests hand it a
// recording fake.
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
  // Asks for a jump to the node function in the next engine update; a second
  // request before then cancels the first (fv::FrameWeave::requestGotoNode).
  // The developer walkers and the jump popup use it.
  virtual void requestGotoNode(std::string nodeFunction) {}
  // The node id (hashId of its function name) is one of the engine's menu nodes.
  virtual bool isMenuNode(uint32_t nodeId) { return false; }
};

}  // namespace fv
