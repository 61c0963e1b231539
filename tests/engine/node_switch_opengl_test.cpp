// The sample film's first node and the jump into its second, on the OpenGL
// device: each node's clip is read back from the window by the frame-number
// strip along the bottom of the film's stand-in clips.
#include <functional>
#include <string>
#include <vector>

#include "strip_clip_fixture.h"
#include "app/video_decode_setup.h"
#include "engine/engine_state_flags.h"
#include "framework/app_config.h"
#include "framework/clip_resource.h"
#include "framework/resource_manager.h"
#include "media/video_test_support.h"
#include "story/node_desc.h"

namespace fv::testing {
namespace {

class NodeSwitchOpenGLTest : public StripClipOpenGLTest {
 protected:
  void SetUp() override {
    StripClipOpenGLTest::SetUp();
    if (!m_ready) return;
    bm::installVideoDecodeShaders();
    // The film's clips are registered per quality level, as the player runs.
    bm::instanceOf<bm::AppConfig>()->document()["video_level"] = "high";
    ASSERT_TRUE(bm::ResourceManager::instance()->registryTable().load());
  }

  void TearDown() override {
    bm::shutdownVideoPlayers();
    bm::setVideoDecodeShaders({});
    StripClipOpenGLTest::TearDown();
  }

  // The node the story script describes for function name: one clip on
  // layer 0, named as its "playClip" names it.
  static NodeDesc sampleNode(const std::string& name, const std::string& clip) {
    NodeDesc node;
    node.nodeName = name;
    ClipDesc desc;
    desc.name = bm::resolveClipPath(clip);
    desc.layer = 0;
    node.clips.push_back(desc);
    return node;
  }

  void stepFrame() override {
    bm::ResourceManager::instance()->update(kFrameStep);
    engine().update(kFrameStep);
    engine().render();
  }

  bm::VideoPlayer* layerPlayer() {
    const uint64_t index = layerClip();
    if (index == 0 || !world().clips[index] || world().clips[index].payload() == nullptr) return nullptr;
    return world().clips[index].payload()->player;
  }


};

TEST_F(NodeSwitchOpenGLTest, FirstNodeClipThenJumpShowsSecondNodeClipFromItsStart) {
  // node_intro plays its clip; node_shore plays the packed one after it.
  NodeDesc intro = sampleNode("node_intro", "s001/s001_0010_a.mp4");
  engine().enterNode(intro);
  ASSERT_NE(layerClip(), 0u);

  // The intro's clip reaches the window and plays on.
  ASSERT_GT(playUntil([&](int frame) { return engine().clipViewsOn() && frame >= 0 && brightness() > 0; }), 0);
  int introFrame = -1;
  ASSERT_GT(playUntil([&](int frame) { return introFrame = frame, frame >= 12; }), 0);

  // The jump: the update serves it, the node ends and the script's next node
  // is entered with its own clip.
  engine().requestGotoNode("node_shore");
  playFrame();
  EXPECT_FALSE(engine().hasFlags(kEngineJumpPending));
  engine().deactivateNode();
  NodeDesc shore = sampleNode("node_shore", "s001/s001_0020_a.mp4");
  engine().enterNode(shore);
  EXPECT_TRUE(engine().hasFlags(kEngineNodeRunning));

  // The new clip plays from its first frames, not on from the intro's frame.
  const uint64_t shoreClip = layerClip();
  ASSERT_NE(shoreClip, 0u);
  ASSERT_TRUE(world().clips[shoreClip]);
  EXPECT_EQ(world().clips[shoreClip]->name, bm::resolveClipPath("s001/s001_packed.mp4"));
  int shoreFrame = -1;
  ASSERT_GT(playUntil([&](int frame) {
    shoreFrame = frame;
    return engine().clipViewsOn() && frame < introFrame && brightness() > 0;
  }), 0);
  EXPECT_GT(brightness(), 0u);
  // And it moves on.
  ASSERT_GT(playUntil([&](int frame) { return frame > shoreFrame; }), 0);
}

// The script loads the next node's clip ahead, as it names it; once that
// player is ready, the node it is entered with shows the clip on the very
// first frame after the jump, from its start, with no wait for a player of
// its own.
TEST_F(NodeSwitchOpenGLTest, ANextNodeClipLoadedAheadShowsOnTheFirstFrameAfterTheJump) {
  NodeDesc intro = sampleNode("node_intro", "s001/s001_0010_a.mp4");
  engine().enterNode(intro);
  int introFrame = -1;
  ASSERT_GT(playUntil([&](int frame) { return introFrame = frame, engine().clipViewsOn() && frame >= 12; }), 0);

  NodeDesc shore = sampleNode("node_shore", "s001/s001_0020_a.mp4");
  bm::ResourceRef<Clip_t*> ahead = bm::ResourceManager::instance()->loadClip(shore.clips[0]);
  ASSERT_TRUE(ahead);
  ASSERT_GT(playUntil([&](int frame) { return introFrame = frame, ahead->hasFlags(bm::kResourceReady); }), 0);

  engine().requestGotoNode("node_shore");
  playFrame();
  engine().deactivateNode();
  engine().enterNode(shore);
  ASSERT_NE(layerClip(), 0u);
  EXPECT_EQ(world().clips[layerClip()].get(), ahead.get());

  const int shown = playFrame();
  EXPECT_TRUE(engine().clipViewsOn());
  EXPECT_GE(shown, 0);
  EXPECT_LT(shown, introFrame);
  EXPECT_GT(brightness(), 0u);
  ahead.release();
}

}  // namespace
}  // namespace fv::testing
