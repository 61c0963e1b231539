/*
 * Checks the commands that change settings while the engine runs: easier reading, fullscreen, the
 * monitor and some plain setters. The first three change the running state and store it in the
 * configuration, which the tests read back by key. The configuration manager, the user folder, the
 * window and the reading mode are shared by the whole process, so the fixture puts them back after
 * each test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "engine/frame_weave.h"
#include "engine/view_parameters.h"
#include "engine/menu_test_support.h"
#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "platform/paths.h"
#include "framework/save_game_state.h"
#include "platform/sdl_window.h"

namespace fv::testing {
namespace {

class SettingsCommandTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // The monitor choice writes the user's "settings.json".
    bm::setUserFolder(m_folder.path());
    config = bm::createManagerInstance<bm::AppConfig>();
    // Starting from an empty object makes a key that was not written read as "unset", which tells
    // "nothing stored" apart from a stored "off".
    config->document() = nlohmann::json::object();
    engine.buildViewList(engine.storyWorld());
  }
  void TearDown() override {
    // The reading mode and the window state would otherwise carry over into the next test.
    setEasyReadingEnabled(false);
    bm::setWindowFullscreen(false);
    bm::destroyManagerInstance<bm::AppConfig>();
    bm::setUserFolder("");
    MenuTest::TearDown();
  }
  std::string setting(const char* key) { return config->getSettingString(key, "unset"); }

  bm::AppConfig* config = nullptr;
};

TEST_F(SettingsCommandTest, EasyReadingUnchangedWritesNothingAndKeepsTheViews) {
  const size_t viewCount = engine.renderGraph().views().size();
  engine.renderGraph().views().front().enabled = false;  // a rebuild would turn it back on
  engine.setEasyReading(false);
  EXPECT_EQ(setting("settings/easier_reading"), "unset");
  EXPECT_FALSE(engine.renderGraph().views().front().enabled);
  EXPECT_EQ(engine.renderGraph().views().size(), viewCount);

  engine.toggleEasyReading();
  EXPECT_TRUE(isEasyReadingEnabled());
  EXPECT_EQ(setting("settings/easier_reading"), "on");
  // The view that was switched off by hand is on again, which shows that a real change rebuilds
  // the list.
  EXPECT_TRUE(engine.renderGraph().views().front().enabled);
  engine.toggleEasyReading();
  EXPECT_EQ(setting("settings/easier_reading"), "off");
}

TEST_F(SettingsCommandTest, EasyReadingUnderThePauseMenuKeepsTheStoryVideoViewsOff) {
  // Only the flag is set, no menu is opened. The change of mode then rebuilds the views, and the
  // rebuild has to apply the paused state again, or the story's video would show under the menu.
  engine.setFlags(kEnginePauseMenuOpen);
  engine.setEasyReading(true);
  for (const char* name : {"clips", "panning_clips", "downsampled_output_blit", "depth_of_field",
                           "choice_layer_spawn_smoke"}) {
    const View* view = findView(name);
    // A view that this setup does not build is passed over, so the loop checks only those that
    // exist.
    if (view != nullptr) {
      EXPECT_FALSE(view->enabled) << name;
    }
  }
  const View* composite = nullptr;
  // The composite view is recognised by the size of its parameter block; if several had that size,
  // the last would be taken.
  for (const View& view : engine.renderGraph().views())
    if (view.parameterBlock.size() == kCompositeParameterBlockBytes) composite = &view;
  if (composite != nullptr) {
    float intensity = 0.0f;
    // The constant counts floats while the block holds bytes, hence the multiplication: float 3
    // would begin at byte 12. Copying avoids reading a float through a byte pointer.
    std::memcpy(&intensity, composite->parameterBlock.data() + kCompositeOverlayIntensityFloat * sizeof(float),
                sizeof(float));
    EXPECT_FLOAT_EQ(intensity, 0.95f);
  }
}

TEST_F(SettingsCommandTest, FullscreenStoresWhatTheWindowLayerReports) {
  engine.setFullscreen(true);
  // The system may refuse fullscreen, so the stored value is compared with the window's actual
  // state and not with the request.
  EXPECT_EQ(setting("settings/fullscreen"), bm::isWindowFullscreen() ? "on" : "off");
  engine.toggleFullscreen();
  EXPECT_FALSE(bm::isWindowFullscreen());
  EXPECT_EQ(setting("settings/fullscreen"), "off");
  engine.setFullscreen(false);  // asking for the state in force changes nothing
  EXPECT_EQ(setting("settings/fullscreen"), "off");
}

TEST_F(SettingsCommandTest, MonitorOnASingleMonitorSystemIsZeroAndStored) {
  EXPECT_EQ(engine.setMonitor(), 0u);
  // 7 is the fallback for a missing key, so reading 0 proves that the monitor was stored.
  EXPECT_EQ(config->getSettingUInt("editor_settings/window/screen", 7), 0u);
}

TEST_F(SettingsCommandTest, SmallSetters) {
  engine.setSpecialEffect("dream");
  EXPECT_EQ(engine.specialEffectName(), "dream");
  // A null name is accepted and clears the effect.
  engine.setSpecialEffect(nullptr);
  EXPECT_EQ(engine.specialEffectName(), "");

  engine.setSavingDisabled(true);
  EXPECT_NE(engine.saveGame().flags & bm::kSavingDisabledFlag, 0u);
  engine.setSavingDisabled(false);
  EXPECT_EQ(engine.saveGame().flags & bm::kSavingDisabledFlag, 0u);

  engine.setFlags(kEngineCodaChecks);
  engine.setFlags(kEngineCodaToShow);
  EXPECT_TRUE(engine.hasFlags(kEngineCodaChecks | kEngineCodaToShow));
}

}  // namespace
}  // namespace fv::testing
