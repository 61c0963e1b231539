#pragma once
// Engine operations that the story's script functions call and that have no
// member of the engine manager yet: the scrubbing and wiping queries, the
// hiding of interface, depth-of-field and swipe entities, and the saving
// switch. Each works on the engine's story world from its first active
// entity, as the member it stands in for will.
#include <cstdint>

namespace fv {

class FrameWeave;

// The largest float: what the progress query gives when the layer has no
// scrubbing mechanic.
inline constexpr float kNoScrubbingProgress = 3.4028235e38f;

// The progress of the first scrubbing mechanic (not a gui overlay) on the
// layer; kNoScrubbingProgress when there is none.
float layerScrubbingProgress(FrameWeave& engine, int32_t layer);
// The speed of the first scrubbing mechanic on the layer; 0 when none.
float layerScrubbingSpeed(FrameWeave& engine, int32_t layer);
// The wiped coverage of the first wiping mechanic; 0 when none.
float wipeProgress(FrameWeave& engine);
// Deactivates interface overlays (not the history blend) and drag targets
// with their children; choices and what hangs from choice owners stay.
void hideGui(FrameWeave& engine);
void hideDepthOfField(FrameWeave& engine);
// Every swipe's root and the root's descendants lose the active bit.
void hideSwipes(FrameWeave& engine);
void setSavingDisabled(FrameWeave& engine, bool disabled);

}  // namespace fv
