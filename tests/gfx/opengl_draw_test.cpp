// Drawing on the OpenGL device, checked by reading the pixels back.
#include "opengl_fixture.h"

namespace bm::gfx::testing {
namespace {


using OpenGLDrawTest = OpenGLTest;

// The 16 rows split at clip y = 0, so red must fill rows 0 to 7 and green rows 8 to 15. Sampling
// rows 0, 7, 8 and 15 touches both ends of each half, which makes a flipped image or a shift by
// one row fail.
TEST_F(OpenGLDrawTest, QuadDrawnIntoATextureHasItsTopAtRowZeroAndKeepsItOnTheBackBuffer) {
  Texture_t* target = renderTarget(16, 16);
  device().beginPass(targetSet({target}));
  device().bindPipeline(colourPipeline());
  setViewport(16, 16);
  std::vector<ColourVertex> vertices = rectangle(-1, 0, 1, 1, kRed);  // upper half
  const std::vector<ColourVertex> lower = rectangle(-1, -1, 1, 0, kGreen);
  vertices.insert(vertices.end(), lower.begin(), lower.end());
  drawVertices(vertices);
  device().endPass();

  const Image image = read(target, 16, 16);
  // The tolerance is 0 because channels of 0 and 255 survive an 8-bit target exactly and nothing
  // is filtered on the way.
  EXPECT_TRUE(near(image.at(8, 0), kRed, 0));
  EXPECT_TRUE(near(image.at(8, 7), kRed, 0));
  EXPECT_TRUE(near(image.at(8, 8), kGreen, 0));
  EXPECT_TRUE(near(image.at(8, 15), kGreen, 0));

  // The texture drawn over the whole window with its row 0 at the top.
  device().beginPass(targetSet({kBackBufferTarget}));
  device().bindPipeline(texturedPipeline());
  setViewport(kWindowWidth, kWindowHeight);
  // Point filtering keeps the red and green edge sharp while 16 texture rows stretch over 32
  // window rows. Each texel row covers two window rows, so row 15 is still red and row 16 is
  // already green.
  device().bindTexture(target, sampler(kFilterPoint), 0, kStagePixel);
  drawVertices(fullScreenTextured());
  const Image window = readBackBuffer();
  device().endPass();
  EXPECT_TRUE(near(window.at(kWindowWidth / 2, 0), kRed, 0));
  EXPECT_TRUE(near(window.at(kWindowWidth / 2, kWindowHeight / 2 - 1), kRed, 0));
  EXPECT_TRUE(near(window.at(kWindowWidth / 2, kWindowHeight / 2), kGreen, 0));
  EXPECT_TRUE(near(window.at(kWindowWidth / 2, kWindowHeight - 1), kGreen, 0));
}

// One pipeline is bound under both kinds of target, so the flip has to follow the target of the
// pass and not the pipeline. Negating y mirrors each triangle, which turns a counter-clockwise
// winding into a clockwise one; the front face must change along with the flip or culling would
// drop the wrong side.
TEST_F(OpenGLDrawTest, TextureTargetsFlipTheVerticalAxisAndTheFrontFace) {
  Pipeline_t* drawing = colourPipeline();
  struct Case {
    Texture_t* target;
    float flip;
    GLint frontFace;
  };
  for (const Case& check : {Case{renderTarget(4, 4), -1.0f, GL_CW},
                            Case{kBackBufferTarget, 1.0f, GL_CCW}}) {
    device().beginPass(targetSet({check.target}));
    device().bindPipeline(drawing);
    GLint program = 0;
    // The program in use is asked from GL, which works only after bindPipeline. The results start
    // at 0, a value neither case expects, so a query that writes nothing cannot pass.
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    GLfloat flip = 0.0f;
    glGetUniformfv(static_cast<GLuint>(program),
                   glGetUniformLocation(static_cast<GLuint>(program), "v_flip"), &flip);
    GLint frontFace = 0;
    glGetIntegerv(GL_FRONT_FACE, &frontFace);
    EXPECT_EQ(flip, check.flip);
    EXPECT_EQ(frontFace, check.frontFace);
    device().endPass();
  }
}

// The left half stays red only if the first draw keeps the values it was issued with, although the
// same buffer object is refilled before the pass ends.
TEST_F(OpenGLDrawTest, ConstantBufferUpdatedTwiceInAFrameFeedsEachDrawItsOwnValues) {
  Pipeline_t* tinted = tintPipeline(3);
  ASSERT_NE(tinted, nullptr);
  const std::array<float, 4> first = {1, 0, 0, 1};
  const std::array<float, 4> second = {0, 0, 1, 1};
  // Sixteen bytes are the four floats of one std140 vec4, the whole of the tint block.
  Buffer_t* constants = buffer(nullptr, 16, kBufferConstant, kCpuAccessWrite);
  Texture_t* target = renderTarget(8, 4);
  device().beginPass(targetSet({target}));
  device().bindPipeline(tinted);
  setViewport(8, 4);

  device().updateBuffer(constants, {first.data(), sizeof(first)}, 0, true);
  device().bindBuffer(constants, 3, kBufferStagePixel | kBufferConstant, 0, 16);
  // The tint shader ignores the vertex colour, so the vertices are black and a red or blue pixel
  // can only come from the constants.
  drawVertices(rectangle(-1, -1, 0, 1, kBlack));  // left half
  device().updateBuffer(constants, {second.data(), sizeof(second)}, 0, true);
  // The buffer is bound anew after its update, so the second draw takes the new values through its
  // own binding.
  device().bindBuffer(constants, 3, kBufferStagePixel | kBufferConstant, 0, 16);
  drawVertices(rectangle(0, -1, 1, 1, kBlack));  // right half
  device().endPass();

  const Image image = read(target, 8, 4);
  // Clip x = 0 falls between columns 3 and 4 of 8, which puts column 1 in the first draw and
  // column 6 in the second.
  EXPECT_TRUE(near(image.at(1, 2), kRed, 0));
  EXPECT_TRUE(near(image.at(6, 2), kBlue, 0));

  // The next frame starts again from the first GL buffer, refilled.
  device().present();
  device().beginPass(targetSet({target}));
  device().bindPipeline(tinted);
  setViewport(8, 4);
  // Nothing is updated in this frame, so the blue has to be the last contents written before
  // present().
  device().bindBuffer(constants, 3, kBufferStagePixel | kBufferConstant, 0, 16);
  drawVertices(rectangle(-1, -1, 1, 1, kBlack));
  device().endPass();
  EXPECT_TRUE(near(read(target, 8, 4).at(1, 2), kBlue, 0));
}

TEST_F(OpenGLDrawTest, ConstantRangeFromAnOffsetReadsTheDataThereWithoutRunningPastTheEnd) {
  Pipeline_t* tinted = tintPipeline(1);
  // GL accepts a uniform range only at a multiple of its offset alignment, so the alignment itself
  // is the smallest offset above zero that can be bound.
  const uint32_t alignment = device().getConstantBufferAlignment();
  ASSERT_GE(alignment, 1u);
  // Two aligned windows; the second ends where the buffer ends.
  std::vector<float> contents(alignment * 2 / sizeof(float), 0.0f);
  const std::array<float, 4> green = {0, 1, 0, 1};
  // With an alignment of 256 the buffer has 512 bytes, or 128 floats, and green starts at float
  // 64. The first window stays zero, so a bind that ignored the offset would give a tint of zeros
  // and fail.
  std::copy(green.begin(), green.end(), contents.begin() + alignment / sizeof(float));
  Buffer_t* constants = buffer(contents.data(), alignment * 2, kBufferConstant);
  Texture_t* target = renderTarget(4, 4);
  device().beginPass(targetSet({target}));
  device().bindPipeline(tinted);
  setViewport(4, 4);
  device().bindBuffer(constants, 1, kBufferStagePixel | kBufferConstant, alignment, 16);
  drawVertices(rectangle(-1, -1, 1, 1, kBlack));
  device().endPass();
  // glGetError reports an error recorded earlier and not yet fetched, so this one call covers the
  // bind and the draw together.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_TRUE(near(read(target, 4, 4).at(2, 2), kGreen, 0));
}

// A view whose named view matrix was never registered binds a null buffer:
// its draws must not read the constants an earlier pass left at that slot.
TEST_F(OpenGLDrawTest, NullConstantBufferFreesTheSlotSoTheEarlierBufferNoLongerFeedsDraws) {
  Pipeline_t* tinted = tintPipeline(1);
  ASSERT_NE(tinted, nullptr);
  const std::array<float, 4> red = {1, 0, 0, 1};
  Buffer_t* constants = buffer(red.data(), 16, kBufferConstant);
  Texture_t* target = renderTarget(8, 4);
  device().beginPass(targetSet({target}));
  device().bindPipeline(tinted);
  setViewport(8, 4);
  // Offset and size are both 0 here, and the shader must still see the whole tint, as the red left
  // half shows.
  device().bindBuffer(constants, 1, kBufferStagePixel | kBufferConstant, 0, 0);
  drawVertices(rectangle(-1, -1, 0, 1, kBlack));  // left half
  // The null buffer names the vertex stage although the constants were bound for the pixel stage.
  // Uniform buffer binding points are shared by the stages in GL, so slot 1 has to be emptied all
  // the same.
  device().bindBuffer(nullptr, 1, kBufferStageVertex | kBufferConstant, 0, 0);
  // Starting at -1 keeps a query that fails from looking like an empty slot, which reads as 0.
  GLint bound = -1;
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 1, &bound);
  EXPECT_EQ(bound, 0);
  drawVertices(rectangle(0, -1, 1, 1, kBlack));  // right half
  device().endPass();

  const Image image = read(target, 8, 4);
  EXPECT_TRUE(near(image.at(1, 2), kRed, 0));
  // Reading a uniform block with no buffer behind it gives undefined values, so no exact colour
  // can be expected here, only that it is not the earlier red.
  EXPECT_FALSE(near(image.at(6, 2), kRed, 0));
}

// GL measures a scissor box from the lower left. In the 32-row window, rows 2 and 3 from the top
// are GL rows 29 and 28, while in a texture drawn upside down they stay rows 2 and 3, so the two
// cases need different conversions.
TEST_F(OpenGLDrawTest, ScissorKeepsDrawingInsideItsTopLeftRectangle) {
  // On a texture target and on the window: the rectangle's top left is the
  // image's top left on both.
  struct Case {
    Texture_t* target;
    int width, height;
  };
  Texture_t* texture = renderTarget(16, 8);
  for (const Case& check :
       {Case{texture, 16, 8}, Case{kBackBufferTarget, kWindowWidth, kWindowHeight}}) {
    SCOPED_TRACE(check.target == texture ? "texture" : "back buffer");
    device().beginPass(targetSet({check.target}));
    device().bindPipeline(colourPipeline());
    setViewport(check.width, check.height);
    // The order is left, top, right, bottom, with right and bottom just outside the rectangle.
    device().setScissor({1, 2, 5, 4});  // columns 1 to 4, rows 2 and 3
    drawVertices(rectangle(-1, -1, 1, 1, kRed));
    const Image image = check.target == texture ? read(texture, 16, 8) : readBackBuffer();
    device().endPass();
    // The scan goes past each edge of the rectangle, to column 0 and columns 5 and 6, and to rows
    // 0, 1, 4 and 5. Pixels there must keep the opaque black that targetSet() clears to by
    // default.
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 7; ++x) {
        const bool inside = x >= 1 && x < 5 && y >= 2 && y < 4;
        EXPECT_TRUE(near(image.at(x, y), inside ? kRed : kBlack, 0)) << x << ", " << y;
      }
    }
  }
}

// A GL clear obeys the colour mask and the scissor. If the mask stayed, pixel (0, 0) would lose
// its red but gain no blue; if the scissor stayed, pixel (3, 3) would keep the black of the first
// pass. The two sampled corners catch one fault each.
TEST_F(OpenGLDrawTest, PassClearIgnoresTheLastPipelinesColourMaskAndScissor) {
  BlendStateDesc redOnly;
  redOnly.targets[0].writeMask = 0x1;
  Texture_t* target = renderTarget(4, 4);
  device().beginPass(targetSet({target}));
  device().bindPipeline(colourPipeline(&redOnly));
  setViewport(4, 4);
  device().setScissor({0, 0, 1, 1});
  drawVertices(rectangle(-1, -1, 1, 1, kRed));

  // A new pass without endPass: mask and scissor are still set in GL.
  device().beginPass(targetSet({target}, kBlue));
  device().endPass();
  const Image image = read(target, 4, 4);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{3, 3}}) {
    EXPECT_TRUE(near(image.at(x, y), kBlue, 0)) << x << ", " << y;
  }
}

TEST_F(OpenGLDrawTest, ColourMaskOfThePipelineLimitsWhatADrawWrites) {
  BlendStateDesc redOnly;
  redOnly.targets[0].writeMask = 0x1;
  Texture_t* target = renderTarget(4, 4);
  device().beginPass(targetSet({target}, kBlue));
  device().bindPipeline(colourPipeline(&redOnly));
  setViewport(4, 4);
  // The source differs from the blue target in all four channels. Only red may be written, so 255
  // arrives there, while green stays 0 and blue and alpha stay 255.
  drawVertices(rectangle(-1, -1, 1, 1, {255, 255, 0, 0}));
  device().endPass();
  EXPECT_TRUE(near(read(target, 4, 4).at(1, 1), {255, 0, 255, 255}, 0));
}

TEST_F(OpenGLDrawTest, EveryColourTargetOfASetIsClearedAndDrawnInto) {
  // Each output gets its own constant colour, so swapped attachments or one colour copied to both
  // would show.
  const char* pixelSource = R"(#version 430 core
layout(location = 0) out vec4 first;
layout(location = 1) out vec4 second;
void main() { first = vec4(1, 0, 0, 1); second = vec4(0, 1, 0, 1); }
)";
  Texture_t* colour = renderTarget(4, 4);
  Texture_t* extra = renderTarget(4, 4);
  Pipeline_t* both = pipeline(shader(kShaderVertex, kColourVertexShader),
                              shader(kShaderPixel, pixelSource),
                              layout(kVertexUnorm8x4, 8, sizeof(ColourVertex)));
  // A pass without a draw or a pipeline must clear the second target too.
  device().beginPass(targetSet({colour, extra}, kBlue));
  device().endPass();
  EXPECT_TRUE(near(read(extra, 4, 4).at(0, 0), kBlue, 0));

  device().beginPass(targetSet({colour, extra}, kBlue));
  device().bindPipeline(both);
  setViewport(4, 4);
  // Drawing only the left half lets one image prove both things: column 0 holds the shader's
  // colour and column 3 still holds the clear.
  drawVertices(rectangle(-1, -1, 0, 1, kBlack));  // left half only
  device().endPass();
  const Image first = read(colour, 4, 4);
  const Image second = read(extra, 4, 4);
  EXPECT_TRUE(near(first.at(0, 0), kRed, 0));
  EXPECT_TRUE(near(second.at(0, 0), kGreen, 0));
  EXPECT_TRUE(near(second.at(3, 0), kBlue, 0));
}

TEST_F(OpenGLDrawTest, PipelineWithABrokenShaderIsNullAndDrawingWithItDrawsNothing) {
  struct Case {
    const char* name;
    const char* vertex;
    const char* pixel;
  };
  const char* mismatchedVertex = R"(#version 430 core
out vec3 shared;
void main() { shared = vec3(1); gl_Position = vec4(0, 0, 0, 1); }
)";
  const char* mismatchedPixel = R"(#version 430 core
in vec4 shared;
out vec4 pixelColour;
void main() { pixelColour = shared; }
)";
  Texture_t* target = renderTarget(4, 4);
  for (const Case& check : {Case{"does not compile", kColourVertexShader, "#version 430 core\nvoid main() { nonsense; }\n"},
                            Case{"does not link", mismatchedVertex, mismatchedPixel}}) {
    SCOPED_TRACE(check.name);
    Pipeline_t* broken = pipeline(shader(kShaderVertex, check.vertex),
                                  shader(kShaderPixel, check.pixel),
                                  layout(kVertexUnorm8x4, 8, sizeof(ColourVertex)));
    EXPECT_EQ(broken, nullptr);
    device().beginPass(targetSet({target}, kBlue));
    // A working pipeline is bound first, so the null one has to replace it. If binding null were
    // ignored, the rectangle would come out red over the blue clear.
    device().bindPipeline(colourPipeline());
    device().bindPipeline(broken);
    setViewport(4, 4);
    drawVertices(rectangle(-1, -1, 1, 1, kRed));
    // The temporary array lives until the end of this statement, so its pointer is good only
    // during the buffer() call. Three 16-bit indices make the 6 bytes.
    Buffer_t* indices = buffer(std::array<uint16_t, 3>{0, 1, 2}.data(), 6, kBufferIndex);
    // The indexed and instanced calls are separate entry points from draw(), so each must refuse
    // the null pipeline by itself.
    device().drawIndexed(3, indices, kIndex16, 0);
    device().drawIndexedInstanced(3, 2, indices, kIndex16, 0);
    device().endPass();
    EXPECT_TRUE(near(read(target, 4, 4).at(2, 2), kBlue, 0));
  }
}

TEST_F(OpenGLDrawTest, AttributesOfAnEarlierLayoutAreDisabledByTheNextPipeline) {
  Texture_t* target = renderTarget(4, 4);
  device().beginPass(targetSet({target}));
  device().bindPipeline(colourPipeline());
  drawVertices(rectangle(-1, -1, 1, 1, kRed));
  GLint colourEnabled = GL_FALSE;
  glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &colourEnabled);
  // Checking that attribute 1, the colour, was on beforehand makes the later check prove a change.
  EXPECT_EQ(colourEnabled, GL_TRUE);

  // A layout with the position alone.
  VertexLayoutDesc positionOnly;
  positionOnly.elementCount = 1;
  positionOnly.elements[0] = {kSemanticPosition, 0, 0, 0, kVertexFloat2};
  positionOnly.slotCount = 1;
  // The stride stays that of the full vertex, so positions still step over the colour bytes that
  // this layout does not name.
  positionOnly.slots[0].stride = sizeof(ColourVertex);
  // The fixture's layout() has two elements, so this one is made on the device directly. It is not
  // in the fixture's lists, and the test must destroy it before the device goes.
  VertexLayout_t* layoutWithoutColour = device().createVertexLayout(positionOnly);
  Pipeline_t* plain = pipeline(shader(kShaderVertex, kColourVertexShader),
                               shader(kShaderPixel, kColourPixelShader), layoutWithoutColour);
  device().bindPipeline(plain);
  drawVertices(rectangle(-1, -1, 1, 1, kGreen));
  device().endPass();
  glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &colourEnabled);
  EXPECT_EQ(colourEnabled, GL_FALSE);
  // The colour input now reads the constant default, black, not the old buffer.
  EXPECT_TRUE(near(read(target, 4, 4).at(2, 2), {0, 0, 0, 255}, 0));
  device().destroyVertexLayout(layoutWithoutColour);
}

}  // namespace
}  // namespace bm::gfx::testing
