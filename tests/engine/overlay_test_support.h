/*
 * Test base for calling single engine steps and checking the result in public fields, the story
 * world or a view's parameter block. The engine subclass makes the inherited steps callable and
 * replaces node jumps, prompt making and clip pausing with recording or empty versions. The
 * fixture loads its render config first, then points the process's data folder at a temporary one,
 * so menu files written by a test are the ones the engine loads.
 */
#pragma once
// An engine whose overlay systems can be called one by one, on the recording
// device with the views and render targets they touch, a temporary data
// folder for menu files and a story world of 64 entities.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/frame_weave.h"
#include "frame_steps.h"
#include "framework/hash_id.h"
#include "platform/paths.h"
#include "render_graph_fixture.h"
#include "support/temp_folder.h"

namespace fv::testing {

class OverlayEngine : public FrameWeave {
 public:
  using FrameWeave::applySavedSettings;
  using FrameWeave::pollSaveLoad;
  using FrameWeave::processPendingRequests;
  using FrameWeave::setupHistoryOverlay;
  using FrameWeave::setMenuOverlay;
  using FrameWeave::updateCoda;
  using FrameWeave::updateCursor;
  using FrameWeave::updateLoadingLabels;
  using FrameWeave::updateMonitorLabel;
  using FrameWeave::updateNodeReadiness;
  using FrameWeave::updatePauseIcon;
  using FrameWeave::updateSubtitles;

  std::string currentNode = "node_story";
  std::string getLastFunction() override { return currentNode; }
  // Jumps are only recorded, in the order asked for; currentNode stays as the test set it.
  void requestGotoNode(std::string node) override { gotoRequests.push_back(std::move(node)); }

  // The exit prompt is a choice with id 1, made where the node builders make it.
  int promptIcons = 0;
  // Counts every call, also for a node without the exit prompt, so promptIcons can exceed the
  // number of icons made.
  void makePromptIcon(NodeDesc& node) override {
    ++promptIcons;
    if (node.promptKind != kPromptExitIcon) return;
    const uint64_t icon = storyWorld().createEntity();
    storyWorld().masks[icon] = kCmpChoice | kCmpTransform;
    storyWorld().ids[icon] = 1;
    storyWorld().choices[icon] = makeOwned<vesk::Choice>();
    storyWorld().choices[icon]->m_flags = 0x4028;
  }
  std::vector<std::string> gotoRequests;

 protected:
  void setClipsPaused(bool) override {}
};

class OverlayTest : public RenderGraphTest {
 protected:
  void SetUp() override {
    RenderGraphTest::SetUp();
    nlohmann::json document = configDocument();
    const nlohmann::json target = {{"format", "rgba8"}, {"size", {64, 32}}};
    document["render_targets"]["overlay_history"] = target;
    document["render_targets"]["scrub_curves"] = target;
    nlohmann::json views = nlohmann::json::object();
    for (const char* name : {"clips", "panning_clips", "downsampled_output_blit", "depth_of_field", "blur_copy",
                             "choice_layer_spawn_smoke", "labels", "composite_overlay", "gui", "coda_fade"})
      views[name] = view("scratch");
    document["views"] = views;
    ASSERT_TRUE(loadConfig(document));
    // Saved before the swap, since TearDown has to put the same folder back for later tests.
    m_oldData = bm::getDataFolder();
    bm::setDataFolder(m_folder.path());
    std::filesystem::create_directories(m_folder / "data/menus");
    engine.storyWorld().init(64);
    engine.setVideoSizeForTests(1280.0f, 720.0f);
  }
  // The engine is a member and outlives this call, so its world, menu cache and views are emptied
  // here, before the base fixture is torn down.
  void TearDown() override {
    engine.storyWorld().reset();
    engine.releaseMenuCache();
    engine.renderGraph().rebuildViews({});
    bm::setDataFolder(m_oldData);
    RenderGraphTest::TearDown();
  }

  static nlohmann::json entity(uint64_t mask, uint64_t parent, uint64_t state = 0x3) {
    return {{"m_entity", {{"m_entity", state}, {"m_components", mask}, {"m_parent", parent}}}};
  }
  // The stream is a temporary that closes at the end of its statement, so the whole file is on
  // disk before the engine reads it. The name is used as given, with no extension added.
  void cacheMenu(const std::string& name, const nlohmann::json& entities) {
    std::ofstream(m_folder / ("data/menus/" + name)) << nlohmann::json {{"entities", entities}}.dump();
    engine.loadMenuWorlds({name});
  }
  uint64_t storyEntity(uint64_t mask) {
    const uint64_t index = engine.storyWorld().createEntity();
    engine.storyWorld().masks[index] = mask;
    return index;
  }
  View* findView(const char* name) { return engine.renderGraph().findView(bm::hashId(name), -1); }
  // The slot counts floats, not bytes: slot 3 reads bytes 12 to 15 and needs a block of at least
  // 16. A shorter block gives 0, so an expected zero doesn't prove the value was written.
  static float viewFloat(const View& view, size_t slot) {
    float value = 0.0f;
    if ((slot + 1) * sizeof(float) <= view.parameterBlock.size())
      std::memcpy(&value, view.parameterBlock.data() + slot * sizeof(float), sizeof(float));
    return value;
  }

  bm::test::TempFolder m_folder;
  std::string m_oldData;
  OverlayEngine engine;
};

}  // namespace fv::testing
