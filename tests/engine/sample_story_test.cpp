// The sample film's story driving the engine through its script functions,
// headless on the null device: the intro, the shore with its text choices,
// then the lighthouse, each committed with activate; the mechanics tour with
// the rope, the piano's key regions and the choice in the fog.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/component_mask.h"
#include "engine/engine_state_flags.h"
#include "framework/app_config.h"
#include "framework/hash_id.h"
#include "mechanics/depth_mechanic.h"
#include "mechanics/panning_mechanic.h"
#include "mechanics/scrubbing_mechanic.h"
#include "mechanics/wiping_mechanic.h"
#include "sample_film_script_fixture.h"
#include "scripting/signals.h"
#include "scripting/script_files.h"
#include "scripting/script_loading.h"
#include "scripting/signals.h"

namespace fv::testing {
namespace {

// The nodes the engine entered, by the event node entry posts.
class NodeRecorder : public bm::EventResponder {
 public:
  void onEvent(bm::EventId, const bm::EventArgs& args) override { nodes.emplace_back(args.textAt(0)); }
  std::vector<std::string> nodes;
};

class SampleStoryTest : public SampleFilmScriptTest {
 protected:
  void SetUp() override {
    SampleFilmScriptTest::SetUp();
    bm::instanceOf<bm::EventManager>()->subscribe(bm::hashId("activateNode"), &recorder);
  }

  // The nodes entered before the new game are not the story's.
  void beforeNewGame() override { recorder.nodes.clear(); }

  void runFrames(int count) {
    for (int frame = 0; frame < count; ++frame) manager->update(kFrameTime);
  }

  // The choice indexes of the story world's choice entities, with the text
  // each asks for; the prompt icon in the corner (an interface overlay) is
  // not one of them.
  std::vector<int32_t> activeChoices() {
    std::vector<int32_t> indexes;
    World& world = engine->storyWorld();
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      if ((world.states[index] & kEntityAllocated) != 0 && (world.masks[index] & kCmpChoice) != 0 &&
          (world.masks[index] & kCmpGuiOverlay) == 0 && world.choices[index])
        indexes.push_back(world.ids[index]);
    }
    return indexes;
  }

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

TEST_F(SampleStoryTest, MechanicsTourAttachesEachNodesMechanic) {
  startStory();
  World& world = engine->storyWorld();
  auto entitiesWith = [&world](uint64_t bits) {
    std::vector<uint64_t> found;
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      if ((world.states[index] & kEntityActive) != 0 && (world.masks[index] & bits) == bits) found.push_back(index);
    }
    return found;
  };

  sendGotoSignal("node_scrub", false);
  EXPECT_EQ(recorder.nodes.back(), "node_scrub");
  const std::vector<uint64_t> scrubbed = entitiesWith(kCmpClip | kCmpScrubbing);
  ASSERT_EQ(scrubbed.size(), 1u);
  EXPECT_EQ(pendingNodeDesc().scrubTexts.size(), 1u);  // kept past the commit
  runFrames(3);
  EXPECT_EQ(recorder.nodes.back(), "node_scrub");
  world.scrubbings[scrubbed[0]]->setProgress(0.97f);
  runFrames(1);
  // The beam is followed by the hovering mouse: the node scrubs on hover.
  EXPECT_EQ(recorder.nodes.back(), "node_scrub_hover");
  EXPECT_TRUE(engine->scrubOnHover());
  const std::vector<uint64_t> beam = entitiesWith(kCmpClip | kCmpScrubbing);
  ASSERT_EQ(beam.size(), 1u);
  runFrames(3);
  EXPECT_EQ(recorder.nodes.back(), "node_scrub_hover");
  world.scrubbings[beam[0]]->setProgress(0.97f);
  runFrames(1);
  EXPECT_EQ(recorder.nodes.back(), "node_harbour_rope");
  EXPECT_FALSE(engine->scrubOnHover());
  // No timelines here, so the rope has no scrubber and its time runs out.
  for (int frame = 0; frame < 15 * 30 + 2 && recorder.nodes.back() == "node_harbour_rope"; ++frame) runFrames(1);
  EXPECT_EQ(recorder.nodes.back(), "node_harbour_pan");
  const std::vector<uint64_t> panned = entitiesWith(kCmpClip | kCmpPanning);
  ASSERT_EQ(panned.size(), 1u);
  EXPECT_FLOAT_EQ(world.pannings[panned[0]]->desc.m_extents.m_yawMax, 240.0f);
  EXPECT_EQ(entitiesWith(kCmpPulsePhaseFromTime | kCmpGuiOverlay).size(), 4u);

  sendGotoSignal("node_fog_wipe", false);
  EXPECT_EQ(recorder.nodes.back(), "node_fog_wipe");
  const std::vector<uint64_t> wipers = entitiesWith(kCmpWiping);
  ASSERT_EQ(wipers.size(), 1u);
  EXPECT_EQ(world.layers[wipers[0]], 1u);
  EXPECT_EQ(entitiesWith(kCmpWipePrompt).size(), 1u);
  world.wipings[wipers[0]]->progress = 75.0f;
  runFrames(1);
  EXPECT_EQ(recorder.nodes.back(), "node_focus");
  EXPECT_TRUE(entitiesWith(kCmpWiping).empty());
  const std::vector<uint64_t> depths = entitiesWith(kCmpDepthOfField);
  ASSERT_EQ(depths.size(), 1u);
  EXPECT_EQ(world.depths[depths[0]]->m_depthMapFile, "data/textures/depth_maps/scene1_a_depth.dds");

  sendGotoSignal("node_Passive_S20_f85332", false);
  EXPECT_EQ(recorder.nodes.back(), "node_Passive_S20_f85332");
  EXPECT_EQ(entitiesWith(kCmpClip | kCmpSeek).size(), 1u);
  EXPECT_EQ(entitiesWith(kCmpSpanOwner | kCmpHoverScaled).size(), 13u);  // the key regions
  bm::postEvent(bm::hashId("progressAction"), {"played_right_notes"});
  runFrames(1);
  EXPECT_EQ(recorder.nodes.back(), "node_fog_choice");
  EXPECT_EQ(activeChoices(), (std::vector<int32_t> {0, 1}));
  // The smoke behind the choices, and the trail of the dial counting the wait down.
  EXPECT_EQ(entitiesWith(kCmpHistoryEmitter).size(), 2u);
  EXPECT_EQ(entitiesWith(kCmpHistoryEmitter | kCmpTimeoutBar).size(), 1u);
  manager->setSelectedChoice(1);
  runFrames(1);
  // The story's end hands straight on to its ending node.
  EXPECT_EQ(manager->getCurrentNode(), "node_a24c3e");
}

}  // namespace
}  // namespace fv::testing
