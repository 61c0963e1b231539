#pragma once
// The engine's 64-bit state word. Systems never call one another; they meet
// through these bits. Each bit says what sets and what clears it.
#include <cstdint>

#include "scripting/script_hooks.h"

namespace fv {

enum EngineStateFlags : uint64_t {
  kEngineNodeRunning = 0x1,           // set by node entry, cleared by node deactivation
  kEngineClipMade = 0x2,              // a clip entity was made since node entry
  kEngineNodeReady = 0x4,             // the node's resources are ready (node readiness)
  kEngineTapReleased = 0x8,           // a tap was released in this input batch
  kEngineWorldDirty = 0x10,           // the update rebuilds the entity ranges
  kEngineAudioLanguageChanged = 0x20, // "audioLanguageChanged"; cleared by node readiness
  kEngineJustStarted = 0x80,          // set by the start; cleared once the save load is answered
  kEnginePaused = kEngineStatePaused, // 0x100: the story is paused
  kEnginePauseMenuOpen = 0x400,
  kEngineHistoryOverlayDirty = 0x800,
  kEnginePromptShown = 0x1000,        // a prompt or scrub interface is shown
  kEngineSmokeClear = 0x2000,         // the smoke target must be cleared
  kEngineScrubCurvesDirty = 0x4000,
  kEngineContinueFromLoading = 0x8000,
  kEngineLoadingMenuShown = 0x10000,
  kEngineMenuOverlay = 0x20000,
  kEngineJumpPending = 0x80000,
  kEngineStoryHeldUnderMenus = 0x100000,
  kEngineInBackground = 0x200000,
  kEngineCodaChecks = 0x400000,
  kEngineCodaToShow = 0x800000,
  kEngineCodaFade = 0x1000000,
  kEngineCreditsShown = 0x2000000,
  kEngineContinueGame = 0x4000000,    // saved sound events are to be restored
  kEngineApplySavedSettings = 0x8000000,
  kEnginePanningMoved = 0x20000000,   // a panning drag moved: no tap, no haptic pulse
  kEngineTextLanguageChanged = 1ull << 33,
  kEngineOnDemandContent = 1ull << 34,
  kEngineSoftwareCursor = 1ull << 35, // the system pointer is hidden; the engine draws one
  kEngineTouchDown = 1ull << 36,      // a touch went down in this input batch
  kEngineMenuClickPending = 1ull << 37,
  kEngineMenuClickConfirmed = 1ull << 38,
};

}  // namespace fv
