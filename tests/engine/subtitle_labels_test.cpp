/*
 * Checks how the subtitles due in a playing clip become label entities in the story world. The
 * fixture writes a small subtitle file, loads it and posts a clipPlayed event, which starts the
 * clip's track at zero. Each engine test then moves that track on by the seconds it passes to
 * updateSubtitles and reads the entities back through lines() and shownTexts(). The last tests
 * reset or shift the world between two updates, where an entity index remembered from the frame
 * before no longer points at the same entity.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/subtitle_labels.h"
#include "framework/app_config.h"
#include "framework/event_manager.h"
#include "framework/localization_manager.h"
#include "overlay_test_support.h"

namespace fv::testing {
namespace {

// The component set by which lines() knows a subtitle. The entities of unrelatedText have no label
// bit and so never match.
constexpr uint64_t kSubtitleMask = kCmpLabel | kCmpAreaRegion | kCmpTransform;

// The block of lines is centred on 85 percent of the picture's height. For 1080 rows that is 918:
// two lines of size 30 start at 918 - 30 = 888 and the second stands at 918, while a single line
// stands at 918 - 15 = 903. With a font size of zero the line falls on the centre itself, 612 of
// 720.
TEST(SubtitleLinePosition, LinesStandOneFontSizeApartAroundTheLowerPartOfThePicture) {
  struct Case {
    bm::Vec2 video;
    float fontSize;
    size_t count;
    size_t line;
    bm::Vec3 position;
  };
  const Case cases[] = {
      {{1920.0f, 1080.0f}, 30.0f, 2, 0, {960.0f, 888.0f, 0.0f}},
      {{1920.0f, 1080.0f}, 30.0f, 2, 1, {960.0f, 918.0f, 0.0f}},
      {{1920.0f, 1080.0f}, 30.0f, 1, 0, {960.0f, 903.0f, 0.0f}},
      {{1280.0f, 720.0f}, 24.0f, 3, 2, {640.0f, 612.0f - 36.0f + 48.0f, 0.0f}},
      {{1280.0f, 720.0f}, 0.0f, 2, 1, {640.0f, 612.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    const bm::Vec3 position = subtitleLinePosition(c.video, c.fontSize, c.count, c.line);
    EXPECT_FLOAT_EQ(position.x, c.position.x);
    EXPECT_FLOAT_EQ(position.y, c.position.y) << c.count << " lines, line " << c.line;
    EXPECT_FLOAT_EQ(position.z, 0.0f);
  }
}

// Times are in milliseconds. The first two lines overlap from 500 to 1000 and the third starts
// just as both stop, so the track shows one, two, one and then no lines.
const char* kSubtitleFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<script><body><section name="clips">
  <subsection name="clip_one"><stage_audio><subtitles lang="en">
    <subtitle start="0" stop="1000">First line</subtitle>
    <subtitle start="500" stop="1000">Second line</subtitle>
    <subtitle start="1000" stop="2000">Third line</subtitle>
  </subtitles></stage_audio></subsection>
</section></body></script>)";

class SubtitleLabelsTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    m_events = bm::createEventManager();
    m_config = bm::createManagerInstance<bm::AppConfig>();
    m_texts = bm::createLocalizationManager();
    // The unnamed stream closes at the end of this statement, so the whole file is on disk before
    // the load starts.
    std::ofstream(m_folder / "subs.xml") << kSubtitleFile;
    m_texts->load("subs");
    m_texts->shutdown();  // waits for the load
    m_texts->setTextLanguage(1);
    m_texts->setSubtitlesEnabled(true);
    // The text argument is the name of the subsection in the file and picks the track to run.
    m_events->post(bm::hashId("clipPlayed"), {"clip_one", 0});
  }
  void TearDown() override {
    bm::destroyEventManager();
    bm::destroyLocalizationManager();
    bm::destroyManagerInstance<bm::AppConfig>();
    OverlayTest::TearDown();
  }

  // The subtitle lines in index order, with their texts.
  std::vector<uint64_t> lines() {
    std::vector<uint64_t> found;
    World& world = engine.storyWorld();
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      // The ownership bit is ignored; the other bits have to match exactly, so an entity with one
      // more component is not taken for a subtitle.
      if (world.isAllocated(index) && (world.masks[index] & ~kCmpOwnsRenderable) == kSubtitleMask)
        found.push_back(index);
    }
    return found;
  }
  std::vector<std::string> shownTexts() {
    std::vector<std::string> texts;
    for (const uint64_t index : lines()) texts.push_back(engine.storyWorld().texts[index]->text);
    return texts;
  }
  // An entity of another system, with a text of its own.
  uint64_t unrelatedText(const char* text) {
    const uint64_t index = storyEntity(kCmpText | kCmpTransform);
    engine.storyWorld().texts[index] = EditableText::create();
    engine.storyWorld().texts[index]->text = text;
    return index;
  }

  bm::EventManager* m_events = nullptr;
  bm::AppConfig* m_config = nullptr;
  bm::LocalizationManagerImplementation* m_texts = nullptr;
};

TEST_F(SubtitleLabelsTest, DueLinesBecomeLabelsThatFollowTheTrackAndAStillLineKeepsItsEntity) {
  engine.updateSubtitles(0.25f);
  EXPECT_EQ(shownTexts(), std::vector<std::string> {"First line"});
  const uint64_t first = lines().at(0);
  World& world = engine.storyWorld();
  EXPECT_EQ(world.textIds[first], 0u);
  const std::array<float, 32>& values = world.drawCallData[first].values;
  const float expected[12] = {0.6f, 0.8f, 0.7f, 0.3f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  for (size_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(values[16 + i], expected[i]) << 16 + i;
  EXPECT_EQ(world.drawIds[first], bm::hashId("subtitle_font"));
  EXPECT_FLOAT_EQ(world.positions[first].x, 640.0f);

  // Only the address is kept, to tell after the next update whether the text object was reused or
  // made anew.
  const EditableText* firstText = world.texts[first].get();
  engine.updateSubtitles(0.125f);  // the same line: the same entity and text geometry
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(world.texts[lines()[0]].get(), firstText);

  engine.updateSubtitles(0.25f);  // 0.625 s: two lines
  EXPECT_EQ(shownTexts(), (std::vector<std::string> {"First line", "Second line"}));
  engine.updateSubtitles(0.5f);  // 1.125 s
  EXPECT_EQ(shownTexts(), std::vector<std::string> {"Third line"});
  // The track is now at 2.125 s, past the last stop at 2.0 s.
  engine.updateSubtitles(1.0f);
  EXPECT_TRUE(lines().empty());
}

TEST_F(SubtitleLabelsTest, PausingHidesTheLinesAtOnceAndTheyReturnAfterResuming) {
  engine.updateSubtitles(0.25f);
  ASSERT_EQ(lines().size(), 1u);
  engine.setFlags(kEnginePaused);
  // Five seconds would carry the track past its last line if they counted. The step of zero after
  // resuming finds it still at 0.25 s.
  engine.updateSubtitles(5.0f);
  EXPECT_TRUE(lines().empty());
  engine.clearFlags(kEnginePaused);
  engine.updateSubtitles(0.0f);
  EXPECT_EQ(shownTexts(), std::vector<std::string> {"First line"}) << "the track stood still while paused";
}

TEST_F(SubtitleLabelsTest, SwitchedOffSubtitlesMakeNoLines) {
  m_texts->setSubtitlesEnabled(false);
  engine.updateSubtitles(0.25f);
  EXPECT_TRUE(lines().empty());
}

TEST_F(SubtitleLabelsTest, AWorldResetBetweenTwoFramesDestroysNothingElse) {
  engine.updateSubtitles(0.25f);
  const uint64_t line = lines().at(0);
  engine.storyWorld().reset();
  engine.storyWorld().init(64);
  // The next node's entities take the freed indexes, the line's among them.
  std::vector<uint64_t> others;
  while (others.empty() || others.back() < line) others.push_back(unrelatedText("node text"));
  // A step of zero leaves the track at 0.25 s, so the first line is still due and needs a new
  // entity. Its old index now belongs to a node text, which would be lost if the engine destroyed
  // by the remembered index alone.
  engine.updateSubtitles(0.0f);
  for (const uint64_t other : others) {
    ASSERT_TRUE(engine.storyWorld().isAllocated(other));
    EXPECT_EQ(engine.storyWorld().texts[other]->text, "node text");
  }
  EXPECT_EQ(shownTexts(), std::vector<std::string> {"First line"});
}

TEST_F(SubtitleLabelsTest, LinesMovedByAnInsertOrAnEraseAreStillFound) {
  const uint64_t before = unrelatedText("before");
  engine.updateSubtitles(0.25f);
  const uint64_t line = lines().at(0);
  World& world = engine.storyWorld();

  world.insertEntities(before, 2);  // the line moves up by two
  const uint64_t movedBefore = before + 2;
  // Gives the first inserted slot a component, so that an entity which is no subtitle stands where
  // the text was and has to survive both updates.
  world.masks[before] = kCmpTransform;
  engine.updateSubtitles(0.5f);  // 0.75 s: two lines now
  EXPECT_EQ(shownTexts(), (std::vector<std::string> {"First line", "Second line"}));
  EXPECT_EQ(world.texts[movedBefore]->text, "before");
  EXPECT_TRUE(world.isAllocated(line)) << "the entity now at the line's old index stays";

  world.destroyEntity(movedBefore);
  world.eraseEntities(movedBefore, 1);  // the lines move down by one
  engine.updateSubtitles(0.5f);         // 1.25 s
  EXPECT_EQ(shownTexts(), std::vector<std::string> {"Third line"});
  EXPECT_TRUE(world.isAllocated(before));
}

}  // namespace
}  // namespace fv::testing
