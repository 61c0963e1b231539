#include "engine/frame_weave.h"

#include "platform/quit.h"

namespace fv {
namespace {
constexpr bm::EventId kAttemptedClose = bm::hashId("attemptedClose");
}

bool FrameWeave::init() {
  tag = 14;
  name = "Frame Weave";
  if (bm::EventManager* events = bm::instanceOf<bm::EventManager>()) events->subscribe(kAttemptedClose, this);
  return true;
}

void FrameWeave::onEvent(bm::EventId id, const bm::EventArgs&) {
  if (id == kAttemptedClose && m_mode == 0) bm::requestQuit();
}

void FrameWeave::startEngine(const AppOptions& options) {
  phaseFlags = bm::kPhaseUpdate | bm::kPhaseRender | bm::kPhaseInitialised | bm::kPhaseInput | bm::kPhaseEngine |
               bm::kPhaseBackbuffer;
  if (options.modeWord == 1) phaseFlags &= ~uint64_t{bm::kPhaseBackbuffer};
  m_mode = options.modeWord;
}

}  // namespace fv
