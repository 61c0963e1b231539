// The sample film started through its story script on the OpenGL device:
// the script's first node plays its clip through playClip and activate, and
// the clip is read back from the window by the frame-number strip along the
// bottom of the film's stand-in clips.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "strip_clip_fixture.h"
#include "app/video_decode_setup.h"
#include "engine/component_mask.h"
#include "engine/engine_state_flags.h"
#include "engine/story_script_functions.h"
#include "framework/app_config.h"
#include "framework/clip_resource.h"
#include "framework/event_manager.h"
#include "framework/resource_manager.h"
#include "mechanics/timeline_manager.h"
#include "media/video_player.h"
#include "media/video_test_support.h"
#include "scripting/lua_manager.h"
#include "scripting/lua_state.h"
#include "scripting/script_api.h"
#include "scripting/script_loading.h"
#include "scripting/signals.h"
#include "story/node_desc.h"

namespace fv::testing {
namespace {

class StoryScriptOpenGLTest : public StripClipOpenGLTest {
 protected:
  std::unique_ptr<FrameWeave> makeEngine() override {
    return std::unique_ptr<FrameWeave>(bm::createManagerInstance<FrameWeave>());
  }

  void SetUp() override {
    StripClipOpenGLTest::SetUp();
    if (!m_ready) return;
    bm::installVideoDecodeShaders();
    nlohmann::json& settings = bm::instanceOf<bm::AppConfig>()->document();
    settings["video_level"] = "high";
    // The story's enciphered module opens with the film's own key.
    std::ifstream runtime(std::string(FW_BIN_DIR) + "/data/config/runtime_config.json");
    settings["script_key"] = nlohmann::json::parse(runtime)["win32"]["script_key"];
    ASSERT_TRUE(bm::ResourceManager::instance()->registryTable().load());
    bm::createEventManager();
    // The nodes' camera moves and zooms come from the film's timeline files.
    timelines = bm::createManagerInstance<TimelineManager>();
    ASSERT_TRUE(timelines->init());
    ASSERT_TRUE(timelines->loadTimelineFiles("maple_script"));
    manager = createLuaManager();
    manager->init();
    manager->setEngineHooks(&engine());
    closeLuaState();
    resetScriptModuleForTesting();
    installStoryScriptFunctions();
    m_started = true;
  }

  void TearDown() override {
    if (m_started) {
      closeLuaState();
      clearProvidedScriptFunctions();
      resetScriptModuleForTesting();
      setScriptRoot("");
      pendingNodeDesc() = NodeDesc {};
      destroyLuaManager();
      timelines->shutdown();
      bm::destroyManagerInstance<TimelineManager>();
      bm::destroyEventManager();
      bm::shutdownVideoPlayers();
      bm::setVideoDecodeShaders({});
    }
    StripClipOpenGLTest::TearDown();
  }

  // Engine start-up: the main script loads on the loader thread, then the
  // story starts.
  void startStory() {
    setStoryFolderName("maple_script");
    luaDoFileAsync(mainScriptPath("maple_script"));
    while (!isScriptLoadComplete()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(didScriptLoadFail());
    startStoryScript("");
    // The film opens on its main menu, whose new game jumps to the intro.
    sendGotoSignal("node_intro", false);
  }

  void stepFrame() override {
    bm::ResourceManager::instance()->update(kFrameStep);
    manager->update(kFrameStep);
    engine().update(kFrameStep);
    engine().render();
  }


  // Of the picture's bottom rows (where the strip is drawn at full size):
  // the share of dark pixels.
  double darkShareOfBottomRows() const {
    size_t dark = 0, all = 0;
    for (uint32_t row = kStripTop; row < static_cast<uint32_t>(kVideoHeight); ++row) {
      for (int x = 0; x < kVideoWidth; ++x, ++all) {
        const uint8_t* p = m_pixels.data() + (static_cast<size_t>(row) * kVideoWidth + x) * 4;
        if (std::max({p[0], p[1], p[2]}) < 40) ++dark;
      }
    }
    return static_cast<double>(dark) / static_cast<double>(all);
  }

  LuaManager* manager = nullptr;
  TimelineManager* timelines = nullptr;

 private:
  bool m_started = false;
};

TEST_F(StoryScriptOpenGLTest, ScriptEntersTheFirstNodeAndItsClipIsDrawn) {
  startStory();
  ASSERT_TRUE(isScriptRunning());
  EXPECT_EQ(manager->getCurrentNode(), "node_intro");
  EXPECT_TRUE(engine().hasFlags(kEngineNodeRunning));
  const uint64_t clip = layerClip();
  ASSERT_NE(clip, 0u);
  ASSERT_TRUE(world().clips[clip]);
  EXPECT_EQ(world().clips[clip]->name, bm::resolveClipPath("s001/s001_0010_a.mp4"));

  // The clip reaches the window and plays on.
  ASSERT_GT(playUntil([&](int frame) { return engine().clipViewsOn() && frame >= 0 && brightness() > 0; }), 0);
  int first = -1;
  ASSERT_GT(playUntil([&](int frame) { return first = frame, frame >= 0; }), 0);
  ASSERT_GT(playUntil([&](int frame) { return frame > first; }), 0);
  EXPECT_GT(brightness(), 0u);
}

// The intro's camera closes in on its picture over the clip's last two
// thirds: at the start the dark strip along the clip's bottom edge fills the
// window's bottom rows; at the end the larger picture has pushed it below the
// window, and the picture's own colours fill those rows.
TEST_F(StoryScriptOpenGLTest, TheIntroPictureIsDrawnLargerAtTheEndOfItsZoom) {
  startStory();
  const uint64_t clip = layerClip();
  ASSERT_NE(clip, 0u);
  ASSERT_GT(playUntil([&](int frame) { return engine().clipViewsOn() && frame >= 0 && brightness() > 0; }), 0);
  EXPECT_GT(darkShareOfBottomRows(), 0.5);
  EXPECT_FLOAT_EQ(world().worldMatrices[clip].m[0], kVideoWidth / 2.0f);

  bm::VideoPlayer* player = world().clips[clip].payload()->player;
  ASSERT_NE(player, nullptr);
  const int lastFrame = player->getFrameCount() - 1;
  // Near the clip's end, while the intro still shows it.
  ASSERT_GT(playUntil([&](int) { return player->getCurrentFrame() >= lastFrame - 6 || player->isEnded(); }), 0);
  EXPECT_GT(world().worldMatrices[clip].m[0], 1.2f * kVideoWidth / 2.0f);
  EXPECT_LT(darkShareOfBottomRows(), 0.1) << "the strip is still on the window";
}

}  // namespace
}  // namespace fv::testing
