// The text system and the transform system on the story world, without a
// render device: text resolution, animated textures, hover and bounds.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/shown_choice.h"
#include "engine/design_matrices.h"
#include "engine/frame_weave.h"
#include "engine/mechanic_attachment.h"
#include "framework/app_config.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "framework/input_state.h"
#include "framework/localization_manager.h"
#include "platform/paths.h"
#include "support/recording_context.h"
#include "support/temp_folder.h"

namespace fv {
namespace {

// The engine with its two systems callable on their own.
class EntityUpdateEngine : public FrameWeave {
 public:
  using FrameWeave::updateTexts;
  using FrameWeave::updateTransforms;
};

// Fixture that runs an engine's text and transform updates without opening a window. Tests fill
// the story world's component arrays by entity id, call one system or the whole update, then read
// the same arrays back.
class EntityUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bm::setDataFolder(m_temp.path());
    bm::createEventManager();
    m_config = bm::createManagerInstance<bm::AppConfig>();
    m_texts = bm::createLocalizationManager();
    // The data folder is a fresh temporary one, so this path names no file there. Each test adds
    // the strings it needs with setText.
    m_texts->load("absent/loc_strings");
    m_texts->shutdown();
    m_engine.setVideoSizeForTests(1280.0f, 720.0f);
    world().init(32);
    // The pointer is parked at the largest float so that it lies over no hit area. A test that
    // wants a hover has to call pointAt first.
    bm::inputState().pointerX = FLT_MAX;
    bm::inputState().pointerY = FLT_MAX;
  }
  // The input state and the data folder are global to the process, so they are put back here;
  // otherwise the parked or last pointer would carry over into the next test.
  void TearDown() override {
    world().reset();
    bm::destroyEventManager();
    bm::destroyLocalizationManager();
    bm::destroyManagerInstance<bm::AppConfig>();
    bm::setDataFolder("");
    bm::inputState().pointerX = 0.0f;
    bm::inputState().pointerY = 0.0f;
  }
  World& world() { return m_engine.storyWorld(); }
  // The pointer at the window point that maps onto a video point.
  void pointAt(float x, float y) {
    // Input is held in window coordinates while the tests think in video coordinates, so the
    // engine's window-to-video matrix is inverted to go the other way.
    const bm::Vec4 window = transformPoint(bm::invertMat4(m_engine.windowToVideoMatrix()), {x, y, 0.0f, 1.0f});
    bm::inputState().pointerX = window.x;
    bm::inputState().pointerY = window.y;
  }

  bm::test::TempFolder m_temp;
  bm::AppConfig* m_config = nullptr;
  bm::LocalizationManagerImplementation* m_texts = nullptr;
  EntityUpdateEngine m_engine;
};

// Checks which source wins when an entity could take its text from a key, a text id or its own
// text.
TEST_F(EntityUpdateTest, TextResolutionTable) {
  m_texts->setText("off-capitalised", "OFF");
  m_texts->setText("greeting", "Hello");
  m_texts->setText("empty_text", "");
  m_config->document() = {{"settings", {{"subtitles", {{"value", "off"}}}}},
                          {"variables", {{"player_name", "Ada"}}}};
  // One row of input and the expected result. The name is printed on failure, since every row runs
  // through the same two checks.
  struct Case {
    const char* name;
    const char* key;
    uint32_t textId;
    const char* ownText;
    const char* shown;
  };
  // The rows run from the strongest source to the weakest. The second has both a key and a text id
  // and must show "Ada", not "Hello", so the key wins. The fourth finds an empty string and must
  // show the placeholder rather than keep "old".
  const Case cases[] = {
      {"a setting's value shows its capitalised string", "subtitles", 0, "", "OFF"},
      {"a variable shows its value", "player_name", bm::hashId("greeting"), "", "Ada"},
      {"a text id shows its string", "", bm::hashId("greeting"), "old", "Hello"},
      {"an empty string shows the placeholder", "", bm::hashId("empty_text"), "old", "<text>"},
      {"no id keeps the own text", "", 0, "Own", "Own"},
      {"nothing at all shows the placeholder", "", 0, "", "<text>"},
  };
  for (const Case& testCase : cases) {
    const uint64_t entity = world().createEntity();
    // The mask starts with the text bit alone, so a render bit found after the update can only
    // have been set by that update.
    world().masks[entity] = kCmpText;
    world().textKeys[entity].assign(testCase.key);
    world().textIds[entity] = testCase.textId;
    auto text = EditableText::create();
    text->text = testCase.ownText;
    world().texts[entity] = std::move(text);
    m_engine.update(1.0f / 60.0f);
    EXPECT_EQ(world().texts[entity]->text, testCase.shown) << testCase.name;
    // A text that changed gets label geometry drawn by the main pass.
    const bool changed = std::string(testCase.shown) != testCase.ownText;
    // Only the "Own" row expects no render bit, because its resolved text equals what it already
    // had. The last row goes from empty to "<text>" and so counts as changed.
    EXPECT_EQ((world().masks[entity] & kCmpRenderMain) != 0, changed) << testCase.name;
    world().destroyEntity(entity);
  }
}

TEST_F(EntityUpdateTest, ChosenChoiceKeepsItsTextAndChangedChoiceMarksWorldDirty) {
  m_texts->setText("greeting", "Hello");
  const uint64_t owner = world().createEntity();
  world().masks[owner] = kCmpChoice | kCmpText;
  world().choices[owner] = makeOwned<vesk::Choice>();
  // State 2 is the chosen state here: the text must stay "Old" although the text id resolves to
  // "Hello". State 1 below lets the same id take effect.
  world().choices[owner]->m_state = 2;
  world().textIds[owner] = bm::hashId("greeting");
  world().texts[owner] = EditableText::create();
  world().texts[owner]->text = "Old";
  m_engine.updateTexts(0.0f);
  EXPECT_EQ(world().texts[owner]->text, "Old");
  EXPECT_FALSE(m_engine.hasFlags(kEngineWorldDirty));

  world().choices[owner]->m_state = 1;
  m_engine.updateTexts(0.0f);
  EXPECT_EQ(world().texts[owner]->text, "Hello");
  EXPECT_TRUE(m_engine.hasFlags(kEngineWorldDirty));
  // Unchanged text rebuilds nothing.
  m_engine.clearFlags(kEngineWorldDirty);
  // The flag was cleared just before, so if it is set after this call, the call rebuilt text that
  // already read "Hello".
  m_engine.updateTexts(0.0f);
  EXPECT_FALSE(m_engine.hasFlags(kEngineWorldDirty));
}

TEST_F(EntityUpdateTest, TransformAndBoundsHierarchy) {
  const uint64_t parent = world().createEntity();
  world().masks[parent] = kCmpTransform;
  world().positions[parent] = bm::Vec3 {100.0f, 50.0f, 0.0f};
  world().scales[parent] = bm::Vec3 {2.0f, 2.0f, 1.0f};
  // A box of one unit each way around the origin. With scale 2 at (100, 50) it covers
  // (98,48)-(102,52) in the world.
  world().localBounds[parent] = CmpAABB {{-1.0f, -1.0f}, {1.0f, 1.0f}};
  const uint64_t child = world().createEntity();
  world().masks[child] = kCmpTransform;
  world().parents[child] = parent;
  world().positions[child] = bm::Vec3 {10.0f, 0.0f, 0.0f};
  world().rotations[child] = bm::Quat {0.0f, 0.0f, 0.0f, 2.0f};  // normalised in place
  world().scales[child] = bm::Vec3 {1.0f, 1.0f, 1.0f};
  // The child's own scale is 1, so its world size comes from the parent: 5 units x 2 = 10 pixels
  // on each side.
  world().localBounds[child] = CmpAABB {{0.0f, 0.0f}, {5.0f, 5.0f}};
  const uint64_t screen = world().createEntity();
  world().masks[screen] = kCmpFullscreenTexture;

  m_engine.updateTransforms();
  const bm::Mat4& matrix = world().worldMatrices[child];
  EXPECT_FLOAT_EQ(matrix.m[3], 120.0f);  // 100 + 2 x 10
  EXPECT_FLOAT_EQ(matrix.m[7], 50.0f);
  EXPECT_FLOAT_EQ(matrix.m[0], 2.0f);
  EXPECT_FLOAT_EQ(world().rotations[child].w, 1.0f);
  // The draw constants hold the matrix in the same element order as worldMatrices, so index 3 is
  // the x translation in both.
  EXPECT_FLOAT_EQ(world().drawCallData[child].values[3], 120.0f);
  // Child corners (0,0)-(5,5) land at (120,50)-(130,60); the parent's own box
  // (98,48)-(102,52) grows to take them in.
  const CmpAABB& corners = world().childBounds[parent];
  EXPECT_FLOAT_EQ(corners.min.x, 98.0f);
  EXPECT_FLOAT_EQ(corners.max.x, 130.0f);
  EXPECT_FLOAT_EQ(corners.max.y, 60.0f);
  // The local box merges the child's local box as it is.
  EXPECT_FLOAT_EQ(world().localBounds[parent].max.x, 5.0f);
  // On the z = 0 plane the projection maps video pixels onto screen pixels.
  EXPECT_NEAR(world().screenBounds[child].min.x, 120.0f, 0.05f);
  EXPECT_NEAR(world().screenBounds[child].max.y, 60.0f, 0.05f);
  // This entity has no transform component; its local box is filled from the video size set in
  // SetUp.
  EXPECT_FLOAT_EQ(world().localBounds[screen].max.x, 1280.0f);
  EXPECT_FLOAT_EQ(world().localBounds[screen].max.y, 720.0f);

  // A parent that keeps its bounds apart takes in no child corners.
  world().states[parent] |= kEntityBoundsNotMerged;
  // The first update grew this local box to 5, which would give 100 + 2 x 5 = 110. Putting it back
  // to 1 makes the expected edge 100 + 2 x 1 = 102.
  world().localBounds[parent] = CmpAABB {{-1.0f, -1.0f}, {1.0f, 1.0f}};
  m_engine.updateTransforms();
  EXPECT_FLOAT_EQ(world().childBounds[parent].max.x, 102.0f);
}

// The corners are created straight after the span owner and in outline order. The pick lands on
// their parent, the target, and not on the owner that carries the region.
TEST_F(EntityUpdateTest, PolygonHoverCountsAnEdgePointAsInside) {
  const uint64_t target = world().createEntity();  // the area choice the points belong to
  const uint64_t owner = world().createEntity();
  world().masks[owner] = kCmpAreaRegion | kCmpSpanOwner;
  const bm::Vec2 square[] = {{100, 100}, {200, 100}, {200, 200}, {100, 200}};
  for (size_t i = 0; i < 4; ++i) {
    const uint64_t point = world().createEntity();
    // Only the first and last corners carry a marker bit, and the two between them have an empty
    // mask. The markers delimit the run of entities that forms the polygon.
    world().masks[point] = (i == 0 ? uint64_t{kCmpPolygonStart} : uint64_t{0}) | (i == 3 ? uint64_t{kCmpPolygonEnd} : uint64_t{0});
    world().parents[point] = target;
    world().positions[point] = bm::Vec3 {square[i].x, square[i].y, 0.0f};
  }
  struct Case {
    bm::Vec2 pointer;
    bool picked;
  };
  // The square spans 100 to 200 both ways. A point on the right edge and one on a corner count as
  // inside, while one pixel beyond the edge on either axis does not.
  const Case cases[] = {{{150, 150}, true}, {{200, 150}, true}, {{100, 100}, true}, {{201, 150}, false},
                        {{150, 99}, false}};
  for (const Case& testCase : cases) {
    // Clearing the bit makes each row stand alone, so a pick left by the row before cannot pass
    // for a new one.
    world().states[target] &= ~uint64_t {kEntityPicked};
    pointAt(testCase.pointer.x, testCase.pointer.y);
    m_engine.updateTexts(0.0f);
    EXPECT_EQ((world().states[target] & kEntityPicked) != 0, testCase.picked)
        << testCase.pointer.x << "," << testCase.pointer.y;
  }
}

TEST_F(EntityUpdateTest, PolygonWithoutPointsSelectsNothing) {
  const uint64_t owner = world().createEntity();
  world().masks[owner] = kCmpAreaRegion | kCmpSpanOwner;
  const uint64_t next = world().createEntity();  // no polygon starts here
  pointAt(10.0f, 10.0f);
  m_engine.updateTexts(0.0f);
  // In the polygon test the pick went to the corners' parent, so the same path is followed from
  // the entity after the owner to show that nothing was marked there.
  EXPECT_EQ(world().states[world().parents[next]] & kEntityPicked, 0u);
}

TEST_F(EntityUpdateTest, HoverStartsWithinTwentyPixelsAndHoldsWithinTheHoverRadius) {
  const uint64_t owner = world().createEntity();
  world().masks[owner] = kCmpChoice | kCmpAreaRegion | kCmpTransform;
  world().choices[owner] = makeOwned<vesk::Choice>();
  testing::showInEveryFrame(*world().choices[owner]);
  world().choices[owner]->m_hitboxExpand = 0.05f;  // 36 pixels of a 720-pixel video
  world().scales[owner] = bm::Vec3 {1.0f, 1.0f, 1.0f};
  world().localBounds[owner] = CmpAABB {{500.0f, 300.0f}, {600.0f, 340.0f}};
  struct Step {
    float x;  // pointer x; y stays inside the box's rows
    bool picked;
    float hover;
  };
  // 30 px away does not start a hover; 15 px does; then 30 px holds it; 40 px lets go.
  const Step steps[] = {{630.0f, false, 0.0f}, {615.0f, true, 0.2f}, {630.0f, true, 0.36f}, {640.0f, false, 0.288f}};
  // The steps share one entity and their order matters: x = 630 appears twice and gives a
  // different result depending on whether a hover is already held.
  for (const Step& step : steps) {
    pointAt(step.x, 320.0f);
    m_engine.updateTexts(0.0f);
    EXPECT_EQ((world().states[owner] & kEntityPicked) != 0, step.picked) << step.x;
    // Each call moves the amount a fifth of the way to its goal: 0 to 0.2, then 0.2 + 0.8 x 0.2 =
    // 0.36, then on release 0.36 x 0.8 = 0.288. The frame time passed is 0, so the step does not
    // depend on it.
    EXPECT_NEAR(world().choices[owner]->m_tightenAmount, step.hover, 1e-5f) << step.x;
  }
}

// The list is a static inside a function so that the hook's lambda can reach it without capturing
// anything.
std::vector<int32_t>& hoverHaptics() {
  static std::vector<int32_t> requests;
  return requests;
}

TEST_F(EntityUpdateTest, AChoiceHoverAsksForAHapticPulseWhenItStartsOnly) {
  resetHapticThrottle();
  hoverHaptics().clear();
  setHapticHook([](int32_t kind) { hoverHaptics().push_back(kind); });
  const uint64_t owner = world().createEntity();
  world().masks[owner] = kCmpChoice | kCmpAreaRegion | kCmpTransform;
  world().choices[owner] = makeOwned<vesk::Choice>();
  testing::showInEveryFrame(*world().choices[owner]);
  world().choices[owner]->m_hitboxExpand = 0.05f;
  world().scales[owner] = bm::Vec3 {1.0f, 1.0f, 1.0f};
  world().localBounds[owner] = CmpAABB {{500.0f, 300.0f}, {600.0f, 340.0f}};
  m_engine.setEntityStateWithHaptic(owner, 0, false);  // the process's first call only starts the haptic clock
  struct Step {
    float x;
    std::vector<int32_t> requests;
  };
  // Entering the box asks for both pulses, and moving within it asks for none. At 700 the pointer
  // is 100 pixels out, past the 36-pixel hold radius, so the hover ends silently and the return to
  // 550 counts as a new start.
  const Step steps[] = {{550.0f, {kHapticLight, kHapticStrong}}, {560.0f, {}}, {700.0f, {}}, {550.0f, {kHapticLight, kHapticStrong}}};
  for (const Step& step : steps) {
    bm::endFrameInput();
    // Emptied before each update so that the comparison sees this step's requests alone.
    hoverHaptics().clear();
    pointAt(step.x, 320.0f);
    m_engine.updateTexts(0.0f);
    EXPECT_EQ(hoverHaptics(), step.requests) << step.x;
  }
  // The hook and throttle outlive the fixture, so both are put back for the tests that follow.
  setHapticHook(nullptr);
  resetHapticThrottle();
}

TEST_F(EntityUpdateTest, WipePromptRestsOnFrameZeroUntilItsPromptShows) {
  const uint64_t prompt = world().createEntity();
  world().masks[prompt] = kCmpAnimatedTexture | kCmpWipePrompt;
  // Starts on frame 0 of four, with 0.5 s per frame. Each 0.6 s update below is therefore long
  // enough for one frame step.
  world().animatedTextures[prompt] = CmpAnimatedTexture {0, 4, 0.5f};
  std::vector<uint32_t> frames;
  for (int period = 0; period < 8; ++period) {
    m_engine.updateTexts(0.6f);  // one frame period each
    frames.push_back(world().animatedTextures[prompt].frame);
    // The frame number travels to the shader as a float in slot 16, after the sixteen matrix
    // values.
    EXPECT_FLOAT_EQ(world().drawCallData[prompt].values[16], static_cast<float>(frames.back()));
  }
  // Without the prompt flag, frame 1 appears in every fourth period and falls back to 0 instead of
  // going on to 2.
  EXPECT_EQ(frames, (std::vector<uint32_t> {0, 0, 0, 1, 0, 0, 0, 1}));

  m_engine.setFlags(kEnginePromptShown);
  frames.clear();
  for (int period = 0; period < 4; ++period) {
    m_engine.updateTexts(0.6f);
    frames.push_back(world().animatedTextures[prompt].frame);
  }
  // The same entity carries on from frame 1, so the shown prompt plays 2 and 3, then wraps to 0.
  EXPECT_EQ(frames, (std::vector<uint32_t> {2, 3, 0, 1}));
}

TEST_F(EntityUpdateTest, LoadingMenuStepsAnimatedTexturesByATenth) {
  const uint64_t icon = world().createEntity();
  world().masks[icon] = kCmpAnimatedTexture;
  world().animatedTextures[icon] = CmpAnimatedTexture {0, 3, 0.25f};
  // The updates below pass a frame time of 0, so the time that adds up comes from this flag: 0.1
  // and 0.2 s stay under the 0.25 s period.
  m_engine.setFlags(kEngineLoadingMenuShown);
  m_engine.updateTexts(0.0f);
  m_engine.updateTexts(0.0f);
  EXPECT_EQ(world().animatedTextures[icon].frame, 0u);
  m_engine.updateTexts(0.0f);  // 0.3 s > 0.25 s
  EXPECT_EQ(world().animatedTextures[icon].frame, 1u);
}

// A shown menu is a copy of the cached menu world whose entities borrow the
// cache's draw buffers; the copy's world matrix must reach the buffer it draws
// with, or the menu draws nowhere.
TEST_F(EntityUpdateTest, MenuCopiesUploadTheirWorldMatrixIntoTheBorrowedDrawBuffer) {
  bm::gfx::RecordingContext* device = bm::gfx::installRecordingContext();
  ASSERT_NE(device, nullptr);
  bm::gfx::BufferDesc desc;
  desc.size = 128;  // one entity's draw constants
  desc.flags = bm::gfx::kBufferConstant;
  // A second world plays the cache. It owns the draw buffer, and the shown entity in the story
  // world only borrows it.
  World menus;
  menus.init(8);
  const uint64_t cached = menus.createEntity();
  menus.masks[cached] = kCmpTexturedQuad | kCmpTransform;
  menus.drawBuffers[cached] = device->createBuffer(desc);

  const uint64_t shown = world().createEntity();
  world().copyEntityFrom(menus, cached, shown);
  ASSERT_TRUE(world().isBorrowed(shown));
  world().positions[shown] = {640.0f, 360.0f, 0.0f};
  world().scales[shown] = {320.0f, 200.0f, 1.0f};
  m_engine.updateTexts(1.0f / 60.0f);

  // Read through the cached entity's handle, which proves that the upload reached the shared
  // buffer and not one made for the copy.
  const std::vector<uint8_t>* contents = device->bufferContents(menus.drawBuffers[cached]);
  ASSERT_NE(contents, nullptr);
  ASSERT_GE(contents->size(), 16 * sizeof(float));
  float matrix[16];
  std::memcpy(matrix, contents->data(), sizeof(matrix));
  EXPECT_FLOAT_EQ(matrix[0], 320.0f);  // x scale
  EXPECT_FLOAT_EQ(matrix[5], 200.0f);  // y scale
  EXPECT_FLOAT_EQ(matrix[12] + matrix[3], 640.0f);  // the translation, in either storage order
  EXPECT_FLOAT_EQ(matrix[13] + matrix[7], 360.0f);

  world().reset();  // the copy frees nothing of the cache
  menus.reset();
  // The device goes last, after both worlds have let go of the buffer it created.
  bm::gfx::removeRecordingContext();
}

}  // namespace
}  // namespace fv
