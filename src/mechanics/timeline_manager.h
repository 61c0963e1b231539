#pragma once
// The timeline manager. The application creates it in place; timeline sets,
// curves and the clock arrive with the timeline work.
#include "framework/manager.h"

namespace fv {

class TimelineManager : public bm::Manager {
 public:
  bool init() override;
  void shutdown() override {}
};

}  // namespace fv
