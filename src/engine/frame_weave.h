#pragma once
// The engine manager. It takes its place in the frame, starts with the
// application's options and answers close requests; worlds, views and the
// update systems arrive with the engine work.
#include <cstdint>

#include "engine/app_options.h"
#include "framework/event_manager.h"
#include "framework/manager.h"

namespace fv {

class FrameWeave : public bm::Manager, public bm::EventResponder {
 public:
  bool init() override;
  void shutdown() override {}
  void onEvent(bm::EventId id, const bm::EventArgs& args) override;

  void startEngine(const AppOptions& options);
  int32_t mode() const { return m_mode; }

 private:
  int32_t m_mode = 0;
};

}  // namespace fv
