/*
 * Checks the quad helpers and the draw lists through a device whose calls and buffer contents can
 * be inspected, so results are judged by what was asked of it and not by pixels. The quad tests
 * call a helper, copy the four vertices out of the shared vertex ring and compare positions and
 * texture coordinates. The draw list tests count the draws that each flush adds to the log. The
 * built-in states are created before each test and the log is cleared after that, so the counts
 * start at zero.
 */
#include "gfx/quad_drawing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "framework/hash_id.h"
#include "gfx/draw_lists.h"
#include "render_config_fixture.h"

namespace bm::gfx::testing {
namespace {

class QuadDrawingTest : public RecordingDeviceTest {
 protected:
  void SetUp() override {
    RecordingDeviceTest::SetUp();
    // The helpers look up samplers and other states by hashed name, so these have to exist first.
    // Creating them makes device calls, which is why the log is cleared afterwards and not before.
    createBuiltinStates();
    device().clearCalls();
  }
  // The four vertices of the last quad written to the vertex ring.
  std::array<QuadVertex, 4> lastQuad() {
    std::array<QuadVertex, 4> quad;
    // Copies from byte 0, so it relies on each quad being written at the start of the ring, even
    // when a test draws several in turn.
    std::memcpy(quad.data(), device().bufferContents(sharedVertexRing().gpuBuffer)->data(), sizeof(quad));
    return quad;
  }
};

TEST_F(QuadDrawingTest, FullscreenQuadCoversClipSpaceWithTheTopAtVZero) {
  // Vertex 0 is the lower left corner in clip space, where y points up. It takes v = 1, while the
  // upper vertex 1 takes v = 0, so the first row of a texture ends up at the top.
  drawFullscreenQuad(&device());
  const std::array<QuadVertex, 4> quad = lastQuad();
  EXPECT_EQ(quad[0].x, -1.0f);
  EXPECT_EQ(quad[0].y, -1.0f);
  EXPECT_EQ(quad[0].v, 1.0f);
  EXPECT_EQ(quad[1].y, 1.0f);
  EXPECT_EQ(quad[1].v, 0.0f);
  EXPECT_EQ(quad[2].u, 1.0f);
  EXPECT_EQ(device().operationNames(),
            (std::vector<std::string>{"updateBuffer", "bindBuffer", "drawIndexed"}));
  const RecordedCall* bind = device().lastCall("bindBuffer");
  EXPECT_EQ(bind->objects[0], sharedVertexRing().gpuBuffer);
  const RecordedCall* draw = device().lastCall("drawIndexed");
  EXPECT_EQ(draw->objects[0], sharedIndexRing().gpuBuffer);
}

// The target is 1280x720, a ratio of 1.778. Content of 2560x1080 has 2.370, so it fills the width
// and its height shrinks to 1.778 / 2.370 = 0.75. Square content fills the height and shrinks to 1
// / 1.778 = 0.5625 of the width. Equal ratios fill both.
TEST_F(QuadDrawingTest, AspectFitQuadLetterboxesOrPillarboxes) {
  const struct { float contentWidth, contentHeight, extentX, extentY; } cases[] = {
      {2560, 1080, 1.0f, 0.75f},
      {1000, 1000, 0.5625f, 1.0f},
      {1920, 1080, 1.0f, 1.0f},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.contentWidth);
    drawAspectFitQuad(&device(), 1280, 720, entry.contentWidth, entry.contentHeight);
    const std::array<QuadVertex, 4> quad = lastQuad();
    EXPECT_FLOAT_EQ(quad[2].x, entry.extentX);
    EXPECT_FLOAT_EQ(quad[2].y, entry.extentY);
    // Vertices 0 and 2 are opposite corners, so mirrored values mean that the quad stays centred.
    EXPECT_FLOAT_EQ(quad[0].x, -entry.extentX);
    EXPECT_FLOAT_EQ(quad[0].y, -entry.extentY);
  }
}

TEST_F(QuadDrawingTest, TexturedQuadWithConstantsBindsTheBlockAndTheClampLinearSampler) {
  // A made-up address that is only compared with the recorded one; it must not be dereferenced.
  auto* texture = reinterpret_cast<Texture_t*>(0x2000);
  const std::array<float, 4> block = {1, 2, 3, 4};
  drawTexturedQuadWithConstants(&device(), texture, BufferData{block.data(), sizeof(block)}, 10, 20, 30, 40);
  const RecordedCall* bindTexture = device().lastCall("bindTexture");
  ASSERT_NE(bindTexture, nullptr);
  EXPECT_EQ(bindTexture->objects[0], texture);
  EXPECT_EQ(bindTexture->objects[1], findSampler(hashId("clampLinear")));
  bool boundConstants = false;
  // The vertex ring is bound with the same operation, so the constant block is picked out by its
  // buffer. The flag catches the case where no such call was made and the loop checked nothing.
  for (const RecordedCall& call : device().calls())
    if (call.operation == "bindBuffer" && !call.objects.empty() && call.objects[0] == sharedConstantRing().gpuBuffer) {
      boundConstants = true;
      EXPECT_EQ(call.values[0], 2u);   // slot
      EXPECT_EQ(call.values[1], 35u);  // constant, vertex and pixel
    }
  EXPECT_TRUE(boundConstants);
  const std::array<QuadVertex, 4> quad = lastQuad();
  // The arguments are left, top, width and height: the right edge is 10 + 30 = 40 and the far y
  // edge 20 + 40 = 60. Here v grows with y, unlike in the fullscreen quad.
  EXPECT_EQ(quad[0].x, 10.0f);
  EXPECT_EQ(quad[1].y, 60.0f);
  EXPECT_EQ(quad[2].x, 40.0f);
  EXPECT_EQ(quad[2].u, 1.0f);
  EXPECT_EQ(quad[2].v, 1.0f);
}

TEST_F(QuadDrawingTest, FlushingWithoutDrawListsDrawsNothing) {
  flushDrawLists();
  EXPECT_EQ(device().countCalls("draw"), 0u);
  EXPECT_EQ(device().countCalls("bindPipeline"), 0u);
}

TEST_F(QuadDrawingTest, DrawListsDrawTheirVerticesOnceUnlessKept) {
  DrawList* list = createDrawList(hashId("backbuffer"));
  const DrawListVertex triangle[3] = {};
  addDrawListVertices(*list, triangle, 3);
  flushDrawLists();
  const RecordedCall* draw = device().lastCall("draw");
  ASSERT_NE(draw, nullptr);
  EXPECT_EQ(draw->values[0], 3u);
  // Flushing empties the list, so the second flush finds nothing and the count stays at 1.
  EXPECT_EQ(list->vertexCount, 0u);
  flushDrawLists();
  EXPECT_EQ(device().countCalls("draw"), 1u);

  // With the flag set the three vertices survive a flush, so two flushes add two draws to the one
  // before, 3 in all.
  list->flags = kDrawListKeepVertices;
  addDrawListVertices(*list, triangle, 3);
  flushDrawLists();
  flushDrawLists();
  EXPECT_EQ(device().countCalls("draw"), 3u);
  // Added to the keep flag, so the list still holds vertices and only the skip flag can be what
  // stops the draw.
  list->flags |= kDrawListSkip;
  flushDrawLists();
  EXPECT_EQ(device().countCalls("draw"), 3u);
  destroyDrawList(list);
}

}  // namespace
}  // namespace bm::gfx::testing
