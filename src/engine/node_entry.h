#pragma once
// Pieces of node entry that stand on their own: the sound state the entry
// posts, the foreground scrub start of a panning node, the held objects.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/components.h"
#include "framework/clip_desc.h"
#include "story/mechanic_descs.h"

namespace fv {

// What one node entry posts to the sound engine.
struct SoundStateStep {
  std::vector<std::string> posted;  // "wwiseEvent" names, in order
  bool startGlobalLoops = false;
  // The node's own event, posted once the node is ready: entered from the
  // main menu, its scene's banks are still loading as it is entered.
  std::string postedWhenReady;
};

// The last sound state machine: after "MainMenu", any node that is not an
// options or pause menu resumes from loading and holds its own sound event
// until it is ready; otherwise a node's non-empty sound event is posted and
// becomes the state. Updates last.
SoundStateStep nextSoundState(std::string& last, const std::string& audioEvent);

// The process-wide last sound state node entry keeps.
std::string& lastSoundState();

// The scrub start frame of the foreground clips of a panning node: the
// start yaw's place in the yaw extents, between the two ends of the
// foreground scrub range (the first end when the yaw range is empty).
float foregroundScrubStart(const PanningMechanicDesc& panning);

// The frame range of a clip packed into a larger file: the registry's
// "packed_videos" entry named by the clip's base name; none when absent.
std::optional<CmpPackedClip> findPackedClip(const nlohmann::json& registry, const std::string& clipName);

}  // namespace fv
