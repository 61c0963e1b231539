// The sample film started through its story script on the OpenGL device:
// the script's first node plays its clip through playClip and activate, and
// the clip is read back from the window by the frame-number strip along the
// bottom of the film's stand-in clips.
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


  LuaManager* manager = nullptr;
  std::vector<uint8_t> m_pixels;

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

}  // namespace
}  // namespace fv::testing
