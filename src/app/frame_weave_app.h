#pragma once
#include <cstdint>

#include "app/app.h"
#include "engine/app_options.h"
#include "framework/app_desc.h"

namespace bm {

// The film player: creates every manager in the fixed order, drives them
// through the frame's phases and deletes them at the end.
class FrameWeaveApp final : public App {
 public:
  bool init() override;
  void tick() override;
  void shutdown() override;
  void enterBackground() override;
  void leaveBackground() override;

  void startEngine();
  const fv::AppOptions& options() const { return m_options; }

  // Render configuration the init loads once every manager is initialised.
  static constexpr const char* kRenderConfigPath = "data/hlg/frame_weave.json";

 private:
  fv::AppOptions m_options;
  bool m_haveFrameTime = false;
  uint64_t m_previousFrameMs = 0;
};

// The application factory: configures analytics, starts the achievements
// service, creates the application and writes the descriptor's defaults.
AppDesc& createApplication(AppDesc& desc);

}  // namespace bm
