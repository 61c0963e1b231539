// The sample film's menus leave nothing behind once the story plays: after the
// main menu's settings page, its text-language page and back, and after the pause menu's way back to
// the main menu and a new game over the save, no copy of a menu entity is left
// in the story world and, on OpenGL, no menu panel is drawn over the intro.
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "playthrough_fixture.h"

namespace bm::test {
namespace {

// The main menu's panel in video pixels, as its menu file places it: a unit
// quad grown by its scale about its place. Its left frame is a light
// grey-blue bar a few pixels wide.
struct PanelSpan {
  float left = 0.0f, top = 0.0f, bottom = 0.0f;
};

PanelSpan mainMenuPanel() {
  std::ifstream file(std::string(FW_BIN_DIR) + "/data/menus/main_menu.json");
  const nlohmann::json menu = nlohmann::json::parse(file, nullptr, false);
  PanelSpan span;
  if (menu.is_discarded()) return span;
  for (const nlohmann::json& entity : menu.value("entities", nlohmann::json::array())) {
    const nlohmann::json texture = entity.value("m_texture", nlohmann::json::object());
    if (texture.value("m_file", nlohmann::json::object()).value("filepath", "") != "data/textures/menu_panel.dds")
      continue;
    const nlohmann::json& transform = entity["m_transform"];
    const float x = transform["m_pos"].value("x", 0.0f), y = transform["m_pos"].value("y", 0.0f);
    const float halfWidth = transform["m_scale"].value("x", 1.0f), halfHeight = transform["m_scale"].value("y", 1.0f);
    // A few pixels in from the quad's edge, and clear of its rounded corners.
    span = {x - halfWidth + 4.0f, y - halfHeight * 0.8f, y + halfHeight * 0.8f};
  }
  return span;
}

class MenuPanels : public Playthrough {
 protected:
  // Menu copies (entities that borrow a cached menu's objects) still allocated.
  std::string menuCopiesLeft() {
    fv::World& world = engine().storyWorld();
    std::ostringstream left;
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      if (!world.isAllocated(index) || !world.isBorrowed(index)) continue;
      left << " #" << index << " mask 0x" << std::hex << world.masks[index] << std::dec
           << ((world.states[index] & fv::kEntityActive) != 0 ? " active" : " inactive");
    }
    return left.str();
  }
  // Pixels down the panel's left frame that have its colour; 0 on the null
  // device.
  int panelFramePixels() {
    if (!openGL()) return 0;
    const Mat4 videoToWindow = invertMat4(engine().windowToVideoMatrix());
    const int width = static_cast<int>(getWindowWidth());
    const int height = static_cast<int>(getWindowHeight());
    int count = 0;
    const PanelSpan panel = mainMenuPanel();
    for (float y = panel.top; y < panel.bottom; y += 1.0f) {
      const Vec4 at = fv::transformPoint(videoToWindow, {panel.left, y, 0.0f, 1.0f});
      const int x = static_cast<int>(at.x);
      const int row = static_cast<int>(at.y);
      if (x < 0 || x >= width || row < 0 || row >= height) continue;
      const uint8_t* p = &m_lastFrame[(static_cast<size_t>(height - 1 - row) * width + x) * 3];
      const bool greyBlue = p[0] >= 150 && p[2] >= p[0] && p[2] - p[0] <= 40 && p[1] >= p[0] - 10 && p[1] <= p[2];
      if (greyBlue) ++count;
    }
    return count;
  }
  // Waits for the intro (or the shore, should the intro be over) to play.
  bool waitForTheStory() {
    return stepUntil([&] { return atNode("node_intro") || atNode("node_shore"); }) && waitForNodeReady();
  }
};

TEST_P(MenuPanels, NoMenuIsLeftOverTheStoryAfterTheSettingsPageOrANewGameOverTheSave) {
  if (!start()) SKIP_UNLESS_REQUIRED() << "no device";
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  for (int frame = 0; frame < 30; ++frame) step();  // the menu fades in
  if (openGL()) {
    // The check below sees the panel where it is drawn.
    EXPECT_GT(panelFramePixels(), 250) << "the main menu's panel is not where the test looks";
  }

  // Settings, its text-language page (a menu node of its own outside the
  // pause menu) and a language, which brings the settings page back; then
  // back and a new game.
  clickMenu(kSettingsNode);
  ASSERT_TRUE(waitForNode(kSettingsNode));
  clickMenu("node_lang_text_0");
  clickMenu("en");
  // The settings node is entered again once the page has closed.
  ASSERT_TRUE(stepUntil([&] { return engine().firstActiveEntity() == 0; }));
  ASSERT_TRUE(waitForNodeReady());
  clickMenu(kMainMenuNode);
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("node_intro");
  ASSERT_TRUE(waitForTheStory());
  for (int frame = 0; frame < 10; ++frame) step();
  EXPECT_EQ(menuCopiesLeft(), "") << "after the settings page";
  EXPECT_TRUE(screenshot("intro_after_settings"));
  EXPECT_LT(panelFramePixels(), 100) << "a menu panel is drawn over the intro";

  // The pause menu's way back to the main menu, which now offers to continue;
  // a new game over the save is confirmed.
  ASSERT_TRUE(openPauseMenu());
  clickMenu(kMainMenuNode);
  ASSERT_TRUE(waitForNode(kMainMenuNode));
  clickMenu("save_overwrite_confirm");
  clickMenu("node_intro");
  ASSERT_TRUE(waitForTheStory());
  for (int frame = 0; frame < 10; ++frame) step();
  EXPECT_EQ(menuCopiesLeft(), "") << "after a new game over the save";
  EXPECT_TRUE(screenshot("intro_after_new_game_over_save"));
  EXPECT_LT(panelFramePixels(), 100) << "a menu panel is drawn over the intro";
}

INSTANTIATE_TEST_SUITE_P(Renderers, MenuPanels, ::testing::Values(kRendererNone, kRendererOpenGL),
                         [](const ::testing::TestParamInfo<RendererId>& info) {
                           return info.param == kRendererOpenGL ? std::string("OpenGL") : std::string("NullDevice");
                         });

}  // namespace
}  // namespace bm::test
