// The history overlay on the OpenGL device: a scrub node whose prompt shows
// draws its trace (the animated curve, the indicator) into the history target,
// which the blend quad lays over the interface overlay, and the motes its
// curve's ends send out reach the picture.
#include <algorithm>

#include "engine/render_functions.h"
#include "mechanics/particle_emitter.h"
#include "scrub_node_opengl_fixture.h"

namespace fv::testing {
namespace {

constexpr uint64_t kParticleCapacity = 2048;

class HistoryOverlayOpenGLTest : public ScrubNodeOpenGLTest {
 protected:
  void SetUp() override {
    ScrubNodeOpenGLTest::SetUp();
    if (!m_ready) return;
    engine().particleWorld().init(kParticleCapacity);
  }
  void TearDown() override {
    if (m_ready) engine().particleWorld().reset();
    ScrubNodeOpenGLTest::TearDown();
  }

  // The straight path's node, idled until its prompt has faded in.
  void enterIdledScrubNode() {
    enterStraightScrubNode();
    runFrames(310);
    ASSERT_TRUE(engine().hasFlags(kEnginePromptShown));
  }

  // The history target's alpha, row by row as the target holds them.
  std::vector<uint8_t> historyAlpha() {
    bm::gfx::Texture_t* target = bm::gfx::findRenderTarget(bm::hashId("overlay_history"));
    std::vector<uint8_t> alpha;
    if (target == nullptr) return alpha;
    bm::gfx::TextureReadRegion region;
    region.width = kVideoWidth;
    region.height = kVideoHeight;
    region.format = bm::gfx::kTextureFormatRgba8;
    void* texels = device().readTexture(target, region, nullptr, nullptr);
    if (texels == nullptr) return alpha;
    const auto* bytes = static_cast<const uint8_t*>(texels);
    for (size_t i = 0; i < static_cast<size_t>(kVideoWidth) * kVideoHeight; ++i) alpha.push_back(bytes[i * 4 + 3]);
    device().freeReadback(texels);
    return alpha;
  }

  static int red(const std::vector<uint8_t>& pixels, int x, int y) {
    return pixels[(static_cast<size_t>(y) * kVideoWidth + static_cast<size_t>(x)) * 4];
  }

  uint64_t entityDrawnAs(const char* drawName) {
    for (uint64_t index = 0; index < world().highWater(); ++index)
      if (world().drawIds[index] == bm::hashId(drawName)) return index;
    return 0;
  }
};

// The path crosses the middle row of the picture, which is its own mirror
// image, so the target's row order does not matter there.
TEST_F(HistoryOverlayOpenGLTest, TheTraceIsDrawnIntoItsOwnTargetAndLaidOverThePicture) {
  enterIdledScrubNode();
  const std::vector<uint8_t> pixels = runFrames(110);
  const std::vector<uint8_t> alpha = historyAlpha();
  ASSERT_EQ(alpha.size(), static_cast<size_t>(kVideoWidth) * kVideoHeight);
  const auto alphaAt = [&alpha](int x, int y) { return int {alpha[static_cast<size_t>(y) * kVideoWidth + x]}; };
  for (int x : {96, 160, 224}) {
    EXPECT_GT(alphaAt(x, 90), 150) << "the history target on the path at " << x;
    EXPECT_EQ(alphaAt(x, 40), 0) << "the history target away from the path at " << x;
    EXPECT_GT(red(pixels, x, 90), 150) << "the picture on the path at " << x;
  }

  // Once the animated curve is no longer drawn, its trace is gone from the
  // target the next frame: the fade quad wipes what the last frame left.
  const uint64_t animation = entityDrawnAs("scrub_curve_animate");
  ASSERT_NE(animation, 0u);
  world().states[animation] |= kEntityHidden;
  runFrames(1);
  const std::vector<uint8_t> after = historyAlpha();
  ASSERT_EQ(after.size(), alpha.size());
  for (int x : {128, 160, 192})
    EXPECT_EQ(after[static_cast<size_t>(90) * kVideoWidth + x], 0) << "a stale trace at " << x;
}

// The picture is black but for the interface, so a mote shows as a light
// spot where the particle world says it is. Motes under the trace give way to
// it, so only those clear of it are looked at; the trace is looked up in the
// history target at the mote's place and at its mirror image across the
// middle row, whichever way up the target holds its rows.
TEST_F(HistoryOverlayOpenGLTest, MotesStreamFromTheEndsOfThePath) {
  enterIdledScrubNode();
  const std::vector<uint8_t> pixels = runFrames(40);
  const std::vector<uint8_t> trace = historyAlpha();
  ASSERT_EQ(trace.size(), static_cast<size_t>(kVideoWidth) * kVideoHeight);
  const auto nearTrace = [&trace](int x, int y) {
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) {
        const int column = std::clamp(x + dx, 0, kVideoWidth - 1);
        for (int row : {y + dy, kVideoHeight - 1 - y - dy}) {
          row = std::clamp(row, 0, kVideoHeight - 1);
          if (trace[static_cast<size_t>(row) * kVideoWidth + column] != 0) return true;
        }
      }
    return false;
  };

  uint64_t curveEntity = 0;
  for (uint64_t index = 0; index < world().highWater(); ++index)
    if ((world().masks[index] & kCmpScrubCurve) != 0 && world().scrubCurves[index]) curveEntity = index;
  ASSERT_NE(curveEntity, 0u);
  ASSERT_TRUE(world().particleEmitters[curveEntity]);

  const ParticleWorld& particles = engine().particleWorld();
  int looked = 0;
  for (uint64_t index = 1; index < particles.highWater(); ++index) {
    if ((particles.states[index] & kEntityActive) == 0) continue;
    const float age = particles.ages[index];
    const int x = static_cast<int>(particles.positions[index].x);
    const int y = static_cast<int>(particles.positions[index].y);
    // Young motes are still fading in, old ones fading out.
    if (age < 0.8f || age > 7.5f) continue;
    if (x < 2 || y < 2 || x > kVideoWidth - 3 || y > kVideoHeight - 3 || nearTrace(x, y)) continue;
    int brightest = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) brightest = std::max(brightest, red(pixels, x + dx, y + dy));
    EXPECT_GT(brightest, 40) << "a mote at " << x << ", " << y << " aged " << age;
    ++looked;
  }
  EXPECT_GT(looked, 0) << "no mote of the path's ends lay in the picture clear of the trace";
}

}  // namespace
}  // namespace fv::testing
