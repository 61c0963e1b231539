/*
 * Checks the way back from built entities to choice descriptions, and the small lookups that give
 * a choice's text, font, wrap width and selected area. The main test builds two choices, collects
 * them from the world and builds again from the result, so the collected fields must be enough to
 * recreate a block of the same size. The text and font lookups rely on the fixture's loaded tables
 * and fonts; the last three tests run without the fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "choice_test_support.h"
#include "story/choice_entries.h"

namespace fv::test {
namespace {

TEST_F(ChoiceBuildTest, BuildThenCollectRoundTripsWithoutTheActivatedBit) {
  TextChoiceDesc plain = choice(4, "Left", 0x8 | 0x10);
  plain.position = bm::Vec3 {0.25f, 0.5f, 3.0f};
  plain.textKey = "some_key";
  plain.ownerStateFlag = true;
  plain.wrapWidth = 0.4f;
  TextChoiceDesc perCharacter = choice(5, "ab", 0x1);
  perCharacter.time = 7.5f;
  m_engine->buildChoiceEntities(world(), {plain, perCharacter});

  const std::vector<TextChoiceDesc> collected = m_engine->collectChoiceEntries(world(), 0, world().highWater());
  ASSERT_EQ(collected.size(), 2u);
  // Compared by position, which works because the plain choice is given first and the builder also
  // places plain choices ahead of per-character ones.
  const TextChoiceDesc* originals[] = {&plain, &perCharacter};
  for (size_t i = 0; i < 2; ++i) {
    const TextChoiceDesc& original = *originals[i];
    const TextChoiceDesc& back = collected[i];
    EXPECT_EQ(back.choiceIndex, original.choiceIndex);
    EXPECT_EQ(back.text, original.text);
    EXPECT_FLOAT_EQ(back.position.x, original.position.x);
    EXPECT_FLOAT_EQ(back.position.y, original.position.y);
    EXPECT_FLOAT_EQ(back.position.z, original.position.z);
    EXPECT_FLOAT_EQ(back.time, original.time);
    EXPECT_FLOAT_EQ(back.wrapWidth, original.wrapWidth);
    EXPECT_EQ(back.choice.m_flags, original.choice.m_flags & ~uint64_t {0x10});
    EXPECT_EQ(back.ownerStateFlag, original.ownerStateFlag);
    EXPECT_EQ(back.textKey, original.textKey);
  }
  // Building from the collected entries gives the same block again.
  const uint64_t before = world().highWater();
  // Hiding makes the old entities inactive and the next call removes them. Without both steps the
  // new block would be added to the old one, and the mark could not come back to its earlier
  // value.
  m_engine->hideChoices(world(), 0);
  FrameWeave::destroyInactiveEntities(world(), 0);
  m_engine->buildChoiceEntities(world(), collected);
  EXPECT_EQ(world().highWater(), before);
}

TEST_F(ChoiceBuildTest, CollectOverARangeWithoutChoicesIsEmpty) {
  world().createEntity();
  EXPECT_TRUE(m_engine->collectChoiceEntries(world(), 0, world().highWater()).empty());
}

TEST_F(ChoiceBuildTest, ChoiceTextFallsBackToOwnTextThenToMissingLocId) {
  m_texts->setText("known_key", "Bonjour");
  struct Case {
    const char* name;
    uint32_t textId;
    std::string text;
    int32_t group;
    std::string expected;
    uint32_t textIdAfter;
  };
  const uint32_t known = bm::hashId("known_key");
  const uint32_t missing = bm::hashId("missing_key");
  const Case cases[] = {
      {"localised", known, "Own", 0, "Bonjour", known},
      {"missing key, own text", missing, "Own", 0, "Own", 0},
      {"missing key, no text", missing, "", 0, kMissingLocText, missing},
      {"icon group is never localised", known, "\xef\x80\x8d", 2, "\xef\x80\x8d", known},
      {"no key", 0, "Plain", 1, "Plain", 0},
  };
  for (const Case& testCase : cases) {
    TextChoiceDesc desc = choice(0, testCase.text, 0, testCase.group);
    desc.textId = testCase.textId;
    EXPECT_EQ(getChoiceText(desc), testCase.expected) << testCase.name;
    // Falling back to the choice's own text also sets textId to 0, while the missing-text
    // placeholder and the icon group leave it unchanged. The lookup therefore writes to its
    // argument, and each case needs a fresh description.
    EXPECT_EQ(desc.textId, testCase.textIdAfter) << testCase.name;
  }
}

TEST_F(ChoiceBuildTest, ChoiceFontByGroup) {
  EXPECT_EQ(getChoiceFont(choice(0, "x", 0, 0)).get(), m_fonts[0].get());
  EXPECT_EQ(getChoiceFont(choice(0, "x", 0, 1)).get(), m_fonts[2].get());
  EXPECT_FALSE(getChoiceFont(choice(0, "x", 0, 2)));  // no icon font loaded
}

TEST(ChoiceEntries, WrapWidthDefaultsToNineTenths) {
  const std::pair<float, float> cases[] = {{0.0f, 0.9f}, {-1.0f, 0.9f}, {0.5f, 0.5f}};
  for (const auto& [given, expected] : cases) {
    TextChoiceDesc desc;
    desc.wrapWidth = given;
    EXPECT_FLOAT_EQ(desc.getWrapWidth(), expected) << given;
  }
}

TEST(ChoiceEntries, NoiseGradientTable) {
  struct Case {
    uint32_t hash;
    float x;
    float expected;
  };
  // The low three bits plus one give the size and bit 3 the sign: 15 at 0.5 gives -8 * 0.5 = -4.
  // Higher bits are ignored, so 0x17 acts like 7.
  const Case cases[] = {{8, 1.0f, -1.0f}, {7, 1.0f, 8.0f}, {15, 0.5f, -4.0f}, {0, 2.0f, 2.0f}, {0x17, 1.0f, 8.0f}};
  for (const Case& testCase : cases) {
    EXPECT_FLOAT_EQ(noiseGradient(testCase.hash, testCase.x), testCase.expected) << testCase.hash;
  }
}

TEST(ChoiceEntries, SelectedAreaIsThePickedChoiceWithoutPanning) {
  FrameWeave engine;
  World& story = engine.storyWorld();
  story.init(8);
  const uint64_t first = story.createEntity();
  story.masks[first] = kCmpChoice | kCmpChoiceOwner;
  story.ids[first] = 11;
  // The result is -1 while no choice is picked, even though an owner entity exists. Once the
  // second is picked, its id, 12, is returned and not its entity index.
  EXPECT_EQ(engine.getSelectedArea(), -1);
  const uint64_t second = story.createEntity();
  story.masks[second] = kCmpChoice | kCmpChoiceOwner;
  story.ids[second] = 12;
  story.states[second] |= kEntityPicked;
  EXPECT_EQ(engine.getSelectedArea(), 12);
  EXPECT_EQ(engine.findActivePanning(), nullptr);
}

}  // namespace
}  // namespace fv::test
