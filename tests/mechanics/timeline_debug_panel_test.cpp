// The timeline manager's debug panel in headless ImGui frames: a window
// titled with the manager's name listing each timeline's property, progress
// and duration.
#include <gtest/gtest.h>

#include <string>

#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"
#include "support/imgui_frames.h"
#include "timeline_test_support.h"

namespace fv::test {
namespace {

using bm::test::ImGuiFrames;

// The manager is initialised before each test and shut down after it. The gui member draws through
// a lambda that captures this, so a frame shows the timelines the manager holds at that moment and
// a test can add some between two frames.
class TimelineDebugPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(manager.init()); }
  void TearDown() override { manager.shutdown(); }

  TimelineManager manager;
  bool open = true;
  ImGuiFrames gui {[this] { manager.drawDebugWindow(&open); }};
};

TEST_F(TimelineDebugPanelTest, ListsEveryTimelineWithItsTimes) {
  std::string text = gui.frameText();
  ASSERT_NE(ImGuiFrames::window("Timeline Manager"), nullptr);
  EXPECT_EQ(text.find("Duration"), std::string::npos) << text;  // only the placeholder

  const int64_t inertia = timelinePropertyId("Inertia");
  // With a duration of 2 seconds on global time, this one accounts for the "Duration: 2.000" line,
  // and at 24 steps a second for "Frame Duration: 48.000".
  addTimeline(manager, inertia, -1, {{0.0f, 0.0f}, {1.0f, 1.0f}}, globalTime(2.0f));
  addTimeline(manager, inertia, 3, {{0.0f, 0.0f}});
  // The second timeline has no global time, so its progress can be set by hand, and 0.25 comes out
  // as "Time: 0.250".
  manager.setProgress(inertia, 3, 0.25f);
  text = gui.frameText();
  EXPECT_NE(text.find("0: Inertia"), std::string::npos) << text;
  EXPECT_NE(text.find("1: Inertia"), std::string::npos) << text;
  EXPECT_NE(text.find("Global Time: true"), std::string::npos) << text;
  EXPECT_NE(text.find("Global Time: false"), std::string::npos) << text;
  EXPECT_NE(text.find("Duration: 2.000"), std::string::npos) << text;
  EXPECT_NE(text.find("Frame Duration: 48.000"), std::string::npos) << text;
  EXPECT_NE(text.find("Time: 0.250"), std::string::npos) << text;
}

TEST_F(TimelineDebugPanelTest, DrawsNothingWithoutAGuiContext) {
  ImGuiContext* context = ImGui::GetCurrentContext();
  // The context is put back before the window lookup and before the fixture's gui member is
  // destroyed.
  ImGui::SetCurrentContext(nullptr);
  manager.drawDebugWindow(&open);
  ImGui::SetCurrentContext(context);
  EXPECT_EQ(ImGuiFrames::window("Timeline Manager"), nullptr);
}

}  // namespace
}  // namespace fv::test
