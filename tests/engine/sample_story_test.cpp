// The sample film's story driving the engine through its script functions,
// headless on the null device: the intro, the shore with its text choices,
// then the lighthouse, each committed with activate.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/component_mask.h"
#include "engine/engine_state_flags.h"
#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "script_functions_fixture.h"
#include "scripting/script_files.h"
#include "scripting/script_loading.h"

namespace fv::testing {
namespace {

constexpr float kFrameTime = 1.0f / 30.0f;

// The nodes the engine entered, by the event node entry posts.
class NodeRecorder : public bm::EventResponder {
 public:
  void onEvent(bm::EventId, const bm::EventArgs& args) override { nodes.emplace_back(args.textAt(0)); }
  std::vector<std::string> nodes;
};

class SampleStoryTest : public ScriptFunctionsTest {
 protected:
  void SetUp() override {
    ScriptFunctionsTest::SetUp();
    const char* source = std::getenv("FW_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "FW_SOURCE_DIR names the source tree";
    bm::setDataFolder(source);
    config = bm::createManagerInstance<bm::AppConfig>();
    ASSERT_TRUE(config->loadRuntimeConfig("data/config/runtime_config.json"));
    setScriptKey("");  // the key comes from the configuration
    bm::instanceOf<bm::EventManager>()->subscribe(bm::hashId("activateNode"), &recorder);
  }

  void TearDown() override {
    bm::destroyManagerInstance<bm::AppConfig>();
    setScriptRoot("");
    ScriptFunctionsTest::TearDown();
  }

  // Engine start-up: load on the loader thread, wait, start the story.
  void startStory() {
    setStoryFolderName("maple_script");
    luaDoFileAsync(mainScriptPath("maple_script"));
    while (!isScriptLoadComplete()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(didScriptLoadFail());
    startStoryScript("");
  }

  void runFrames(int count) {
    for (int frame = 0; frame < count; ++frame) manager->update(kFrameTime);
  }

  // The choice indexes of the story world's choice entities, with the text
  // each asks for.
  std::vector<int32_t> activeChoices() {
    std::vector<int32_t> indexes;
    World& world = engine->storyWorld();
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      if ((world.states[index] & kEntityAllocated) != 0 && (world.masks[index] & kCmpChoice) != 0 &&
          world.choices[index])
        indexes.push_back(world.ids[index]);
    }
    return indexes;
  }

  bm::AppConfig* config = nullptr;
  NodeRecorder recorder;
};

TEST_F(SampleStoryTest, StoryEntersThreeNodesThroughActivateAndShowsTheShoresChoices) {
  startStory();
  ASSERT_TRUE(isScriptRunning());
  EXPECT_EQ(recorder.nodes, std::vector<std::string> {"node_intro"});
  EXPECT_EQ(manager->getCurrentNode(), "node_intro");
  EXPECT_TRUE(engine->hasFlags(kEngineNodeRunning));
  // The intro asked for the hand prompt; the pending node is empty again.
  EXPECT_TRUE(pendingNodeDesc().clips.empty());

  runFrames(3);
  bm::postEvent(bm::hashId("progressAction"), {"layer_0_done"});
  runFrames(1);
  ASSERT_EQ(recorder.nodes, (std::vector<std::string> {"node_intro", "node_shore"}));
  EXPECT_EQ(activeChoices(), (std::vector<int32_t> {0, 1}));

  runFrames(5);
  EXPECT_EQ(recorder.nodes.size(), 2u);  // waits for a choice
  manager->setSelectedChoice(0);
  runFrames(1);
  EXPECT_EQ(recorder.nodes, (std::vector<std::string> {"node_intro", "node_shore", "node_lighthouse"}));
  EXPECT_EQ(manager->getCurrentNode(), "node_lighthouse");
  EXPECT_EQ(manager->getSceneNumber(), 2);
}

}  // namespace
}  // namespace fv::testing
