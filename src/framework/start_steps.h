#pragma once
// When each step of the process's start ended, on the monotonic clock, so a
// benchmark can say where the time to the first picture goes. Marking costs a
// clock read; nothing in the player reads the marks.
#include <array>
#include <cstddef>
#include <cstdint>

namespace bm {

enum class StartStep : uint8_t {
  kConfiguration,    // folders, runtime configuration, settings and the command line
  kWindowAndDevice,  // window, render device and the device rules
  kManagers,         // every manager created and initialised, built-in states and shaders
  kRenderTargetsAndPipelines,  // render configuration up to its fonts
  kFonts,            // the configuration's fonts made (or their bakes started)
  kEngineSetUp,      // the engine's start up to the wait for the main script
  kScriptLoaded,     // the main script has run
  kSound,            // the global sound banks loaded and the loops started
  kMenusPreloaded,   // what the first frame needs of the rest: the history
                     // overlay's places and the menu list (the rest comes later)
  kCount,
};

// Monotonic nanoseconds per step, 0 for a step not reached.
using StartStepTimes = std::array<uint64_t, static_cast<std::size_t>(StartStep::kCount)>;

void markStartStep(StartStep step);
StartStepTimes startStepTimes();
void clearStartSteps();
// The same clock the marks use.
uint64_t startClockNs();

}  // namespace bm
