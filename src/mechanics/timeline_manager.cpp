#include "mechanics/timeline_manager.h"

namespace fv {

bool TimelineManager::init() {
  phaseFlags = bm::kPhaseInitialised;
  name = "Timeline Manager";
  return true;
}

}  // namespace fv
