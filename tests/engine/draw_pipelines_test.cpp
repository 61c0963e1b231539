// Every draw id that the sample film's entities carry names a pipeline of the
// film's render configuration, whose technique has both its shaders: the
// story is walked headless, on the recording device, through every menu
// file and every node of its node folder, and the builders that the walk
// does not reach (labels, swipe captions, the hand prompt, an area choice's
// hint) are called directly.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/component_mask.h"
#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "framework/resource_manager.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "script_functions_fixture.h"
#include "scripting/script_files.h"
#include "scripting/script_loading.h"
#include "scripting/signals.h"
#include "story/area_choices.h"
#include "support/recording_context.h"

namespace fv::testing {
namespace {

// Names the entity builders and systems give draw ids, for readable failures.
constexpr const char* kKnownNames[] = {
    "swipe_char",       "swipe_indicator", "texture_tint",  "timeout_bar",        "animated_texture",
    "sdf_tint_font",    "blurry_char",     "subtitle_font", "alpha_font",         "label_font",
    "panning_prompt",   "wiping_prompt",   "cursor",        "texture",            "history_fade",
    "scrub_curve_animate", "history_blend", "scrub_indicator", "coda_fade_in",    "region_hint",
    "video_mvp",        "video_mvp_additive", "video_mvp_premultiplied", "wiping_composite",
    "panning_projection"};

std::string nameOf(uint32_t id) {
  for (const char* name : kKnownNames)
    if (bm::hashId(name) == id) return name;
  return "id " + std::to_string(id);
}

class DrawPipelinesTest : public ScriptFunctionsTest {
 protected:
  void SetUp() override {
    ScriptFunctionsTest::SetUp();
    m_device = bm::gfx::installRecordingContext();
    // The built film: it alone holds the fonts and the shader libraries' data.
    bm::setDataFolder(FW_BIN_DIR);
    config = bm::createManagerInstance<bm::AppConfig>();
    ASSERT_TRUE(config->loadRuntimeConfig("data/config/runtime_config.json"));
    bm::createResourceManager();
    bm::gfx::createBuiltinStates();
    ASSERT_TRUE(bm::gfx::loadRenderConfig("data/hlg/frame_weave.json"));
    setScriptKey("");
  }

  void TearDown() override {
    engine->storyWorld().reset();
    // The cached menus hold texture references: they go back before the
    // resource manager does.
    engine->menuCache().clear();
    bm::gfx::destroyRenderConfig();
    bm::destroyResourceManager();
    bm::destroyManagerInstance<bm::AppConfig>();
    setScriptRoot("");
    ScriptFunctionsTest::TearDown();
    bm::gfx::removeRecordingContext();
  }

  void runFrames(int count) {
    for (int frame = 0; frame < count; ++frame) manager->update(kFrameTime);
  }

  // The draw ids of the story world's allocated entities, with the mask of
  // the first entity met with each.
  void collect(const std::string& where) {
    const World& world = engine->storyWorld();
    for (uint64_t index = 0; index < world.highWater() && index < world.capacity(); ++index) {
      if ((world.states[index] & kEntityAllocated) == 0 || world.drawIds[index] == 0) continue;
      seen.try_emplace(world.drawIds[index], where + ", mask " + std::to_string(world.masks[index]));
    }
  }

  // Whether the id names a pipeline whose vertex and pixel shaders exist.
  bool resolves(uint32_t id) {
    bm::gfx::RenderTargetSet_t* set = bm::gfx::findRenderTargetSet(bm::hashId("overlay"));
    bm::gfx::Pipeline_t* pipeline = bm::gfx::getPipeline(m_device, id, set, bm::hashId("overlay"));
    if (pipeline == nullptr) return false;
    const bm::gfx::PipelineDesc* desc = m_device->pipelineDesc(pipeline);
    return desc != nullptr && desc->vertex != nullptr && desc->pixel != nullptr;
  }

  bm::AppConfig* config = nullptr;
  std::map<uint32_t, std::string> seen;

 private:
  bm::gfx::RecordingContext* m_device = nullptr;
};

TEST_F(DrawPipelinesTest, EveryDrawIdOfTheSampleFilmNamesAPipeline) {
  setStoryFolderName("maple_script");
  luaDoFileAsync(mainScriptPath("maple_script"));
  while (!isScriptLoadComplete()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(didScriptLoadFail());
  startStoryScript("");
  runFrames(3);
  collect("main menu");

  std::vector<std::string> nodes;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(FW_BIN_DIR) + "/data/maple_script/leaves"))
    nodes.push_back(entry.path().stem().string());
  std::sort(nodes.begin(), nodes.end());
  ASSERT_FALSE(nodes.empty());
  for (const std::string& node : nodes) {
    sendGotoSignal(node, false);
    runFrames(3);
    collect(node);
  }

  // Every menu file of the film, shown over the story one at a time.
  std::vector<std::string> menus;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(FW_BIN_DIR) + "/data/menus"))
    if (entry.path().extension() == ".json") menus.push_back(entry.path().filename().string());
  std::sort(menus.begin(), menus.end());
  engine->loadMenuWorlds(menus);
  for (const std::string& menu : menus) {
    engine->showMenu(bm::hashId(menu));
    runFrames(2);
    collect(menu);
    engine->closeMenus();
    runFrames(1);
  }

  // Labels and swipe captions, whatever node shows them.
  LabelDesc label;
  label.textId = bm::hashId("label_node_cellar");
  label.flags = 1;
  engine->buildLabelEntities({label});
  SwipeEntry swipe;
  swipe.text = "swipe";
  swipe.dir = {1.0f, 0.0f};
  swipe.timelineOwner = -2;
  engine->buildSwipeEntities({swipe});
  engine->makePromptIcon(kPromptHandIcon);
  AreaChoiceDesc area;
  area.points = {{0.1f, 0.1f}, {0.3f, 0.1f}, {0.2f, 0.3f}};
  area.flags = 0x80 | 0x100;  // with its hint, visible
  buildAreaChoice(engine->storyWorld(), area, {1280.0f, 720.0f}, bm::gfx::getGraphicsContext());
  collect("builders");

  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.contains(bm::hashId("swipe_char")));
  for (const auto& [id, where] : seen) EXPECT_TRUE(resolves(id)) << nameOf(id) << " (" << where << ")";
}

}  // namespace
}  // namespace fv::testing
