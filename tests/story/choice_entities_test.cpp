/*
 * Checks how the engine turns a list of text choices into a block of world entities, and what
 * stays active when choices are hidden. The tests build into the fixture's world, where the first
 * new entity has index 1, and then read the world's parallel arrays by entity index. The expected
 * indexes follow from the block order: four style roots, one owner for each choice, then the
 * strings with any character entities, style by style. Random glyph values are compared with a
 * separate generator, and the font tests detect waiting through a counting clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "choice_test_support.h"
#include "story/choice_entities.h"
#include "support/font_bake_stand_ins.h"
#include "support/require.h"
#include "support/system_call_trap.h"

namespace fv::test {
namespace {

constexpr uint64_t kPerCharacter = 0x1;
constexpr uint64_t kOwnerMask = 0x110000108;
constexpr uint64_t kPlainStringMask = 0x10108 | 0x10 | (1ull << 31);

// The published PCG32 (XSH RR), written out here so the builder's generator
// is checked against an independent copy.
struct ReferencePcg {
  uint64_t state = 0;
  uint64_t inc = 0;
  uint32_t step() {
    const uint64_t previous = state;
    state = previous * 6364136223846793005ULL + inc;
    const uint32_t mixed = static_cast<uint32_t>(((previous >> 18u) ^ previous) >> 27u);
    const uint32_t rotate = static_cast<uint32_t>(previous >> 59u);
    // A rotate of 0 must not shift left by 32, which is undefined for a 32-bit value. The mask
    // prevents it: ~0 + 1 wraps to 0, so both shifts are by 0, while a rotate of 5 gives a left
    // shift of 27.
    return (mixed >> rotate) | (mixed << ((~rotate + 1u) & 31u));
  }
  ReferencePcg(uint64_t initState, uint64_t initSequence) {
    // The increment has to be odd for the generator to reach its full period, so sequence 3
    // becomes 7. Leaving out a step before or after the seed is added would put the later draws
    // out of line with the builder.
    inc = initSequence * 2u + 1u;
    step();
    state += initState;
    step();
  }
  double unit() { return step() / 4294967296.0; }
};

TEST_F(ChoiceBuildTest, BlockLayout_TwoPlainChoicesMakeFourteenEntities) {
  m_engine->buildChoiceEntities(world(), {choice(0, "Yes", 0, 1), choice(1, "No", 0, 1)});
  // Four roots, two owners and four strings for each choice make 4 + 2 + 8 = 14. The high-water
  // mark is one past the last index, so it reads 15 when entity 14 is the last one built.
  EXPECT_EQ(world().highWater(), 1u + 14u);
  for (uint64_t root = 1; root <= 4; ++root) {
    EXPECT_EQ(world().masks[root], 0x400400u) << root;
    EXPECT_EQ(world().states[root], 0x1u | 0x2u | 0x1000u | 0x40u) << root;
    EXPECT_EQ(world().layers[root], root - 1);
    EXPECT_EQ(world().ids[root], 1);
  }
  for (uint64_t owner : {5u, 6u}) {
    EXPECT_EQ(world().masks[owner], kOwnerMask) << owner;
    EXPECT_EQ(world().states[owner], 0x1u | 0x2u | 0x2200u) << owner;
    EXPECT_FLOAT_EQ(world().positions[owner].x, 640.0f);
    EXPECT_FLOAT_EQ(world().positions[owner].y, 540.0f);
  }
  EXPECT_EQ(world().texts[5]->text, "Yes");
  // Strings run style by style with the choices side by side: 7 and 8 are style 0 of owners 5 and
  // 6, 9 and 10 are style 1, up to 14 in style 3. Hence odd indexes belong to owner 5 and (string
  // - 7) / 2 is the layer.
  for (uint64_t string = 7; string <= 14; ++string) {
    EXPECT_EQ(world().masks[string], kPlainStringMask) << string;
    EXPECT_EQ(world().drawIds[string], bm::hashId("sdf_tint_font")) << string;
    EXPECT_NE(world().renderables[string].vertexBuffer, nullptr) << string;
    EXPECT_NE(world().drawBuffers[string], nullptr) << string;
    EXPECT_EQ(world().parents[string], string % 2 == 1 ? 5u : 6u) << string;
    EXPECT_EQ(world().layers[string], (string - 7) / 2) << string;
  }
}

TEST_F(ChoiceBuildTest, BlockLayout_OnePerCharacterChoiceOfTwoGlyphsMakesSeventeen) {
  m_engine->buildChoiceEntities(world(), {choice(3, "ab", kPerCharacter)});
  // Four roots, one owner, and a string plus two characters in each of four styles: 4 + 1 + 4 * 3
  // = 17.
  ASSERT_EQ(world().highWater(), 1u + 17u);
  // Roots 1-4, owner 5, then per style: string, two characters.
  for (uint64_t style = 0; style < 4; ++style) {
    const uint64_t root = 1 + style;
    const uint64_t string = 6 + 3 * style;
    EXPECT_EQ(world().masks[root], 0x400400u | 0x800000u);
    EXPECT_EQ(world().states[root] & 0x40u, 0u);
    EXPECT_EQ(world().drawIds[root], bm::hashId("blurry_char"));
    // The root draws its style's characters as one instanced call, which needs them at consecutive
    // indexes right after their string. For style 2 the string is 12 and the range is 13 and 14.
    EXPECT_EQ(world().instancedDrawCalls[root].firstInstanceEntity, string + 1);
    EXPECT_EQ(world().instancedDrawCalls[root].instanceCount, 2u);
    EXPECT_EQ(world().masks[string], 0x10108u);
    EXPECT_EQ(world().parents[string], 5u);
    for (uint64_t j = 0; j < 2; ++j) {
      const uint64_t character = string + 1 + j;
      EXPECT_EQ(world().masks[character], 0x28u);
      EXPECT_EQ(world().parents[character], string);
      EXPECT_EQ(world().ids[character], 3);
      EXPECT_EQ(world().texts[character]->text, std::string(1, "ab"[j]));
      EXPECT_GT(world().drawCallData[character].values[18], 0.0f);  // glyph width
    }
  }
}

TEST_F(ChoiceBuildTest, GlyphValuesFollowPcg32SeededByGlyphAndChoice) {
  m_engine->buildChoiceEntities(world(), {choice(3, "ab", kPerCharacter)});
  const ChoiceTextParams params;
  for (uint64_t j = 0; j < 2; ++j) {
    // The seed is the hash of the glyph's text and the sequence is the choice index plus the
    // glyph's position, so "b" in choice 3 uses sequence 4. The draws are taken in the order time,
    // alpha, blurriness, fade; a new draw placed among them would change those after it.
    ReferencePcg reference(bm::hashId(std::string(1, "ab"[j])), 3 + j);
    const float time = static_cast<float>(2.0 + 100.0 * reference.unit());
    const float alpha = static_cast<float>(params.charMinAlpha + (params.charMaxAlpha - params.charMinAlpha) * reference.unit());
    const float blur = static_cast<float>(params.charMinBlurriness +
                                          (params.charMaxBlurriness - params.charMinBlurriness) * reference.unit());
    const float fade = static_cast<float>(params.charMinFadeDurationMult +
                                          (params.charMaxFadeDurationMult - params.charMinFadeDurationMult) * reference.unit());
    for (uint64_t style = 0; style < 4; ++style) {
      // The style takes no part in the seed, so the four copies of a glyph must agree: "a" is at
      // 7, 10, 13 and 16.
      const uint64_t character = 7 + 3 * style + j;
      EXPECT_NEAR(world().times[character], time, 1e-4f) << j;
      EXPECT_NEAR(world().choiceChars[character].alpha, alpha, 1e-5f);
      EXPECT_NEAR(world().choiceChars[character].blurriness, blur, 1e-5f);
      EXPECT_NEAR(world().choiceChars[character].fadeDurationMult, fade, 1e-5f);
    }
  }
  // Another choice index draws from another sequence.
  EXPECT_NE(drawChoiceCharValues("a", 4, 0, 2.0f, params).time, world().times[7]);
  // A negative index is sign-extended into the sequence.
  ReferencePcg negative(bm::hashId("a"), static_cast<uint64_t>(int64_t {-5}));
  EXPECT_NEAR(drawChoiceCharValues("a", -5, 0, 0.0f, params).time, 100.0 * negative.unit(), 1e-4);
}

TEST_F(ChoiceBuildTest, OwnerTakesFlagsForcedHoverValuesAndCutKey) {
  TextChoiceDesc desc = choice(7, "Go", 0x4000);
  desc.ownerStateFlag = true;
  desc.textKey = std::string(70, 'k');
  desc.choice.m_hitboxExpand = 3.0f;
  desc.choice.m_tightenDist = 9.0f;
  desc.hasAlignment = true;
  m_engine->buildChoiceEntities(world(), {desc});
  const uint64_t owner = 5;
  EXPECT_EQ(world().masks[owner], kOwnerMask | 0x20000000u);
  EXPECT_EQ(world().states[owner] & (0x100000u | 0x100u), 0x100000u | 0x100u);
  EXPECT_FLOAT_EQ(world().choices[owner]->m_hitboxExpand, 0.05f);
  EXPECT_FLOAT_EQ(world().choices[owner]->m_tightenDist, 0.4f);
  EXPECT_EQ(world().textKeys[owner].view(), std::string(63, 'k'));
}

TEST_F(ChoiceBuildTest, EmptyInputAndUnknownGroupsBuildNothing) {
  m_engine->buildChoiceEntities(world(), {});
  // Groups 3 and -1 are not known to the builder, and a list with no usable choice leaves out even
  // the four shared roots, so the mark stays at 1.
  m_engine->buildChoiceEntities(world(), {choice(0, "x", 0, 3), choice(1, "y", 0, -1)});
  EXPECT_EQ(world().highWater(), 1u);
}

TEST_F(ChoiceBuildTest, PlainChoicesComeBeforePerCharacterOnesInTheBlock) {
  m_engine->buildChoiceEntities(world(), {choice(1, "ab", kPerCharacter), choice(2, "cd")});
  // The plain choice comes second in the input yet gets the first owner, so owners have to be
  // matched to choices by id and not by input position.
  EXPECT_EQ(world().ids[5], 2);
  EXPECT_EQ(world().ids[6], 1);
}

// The icon font is not in the cache: nothing can register it while a build
// waits, so no build waits for it, however many choices use it, while the
// ready font of the other group is still used. Every wait sleeps, whatever
// clock it is bounded by: the builds run where the kernel stops the process
// at its first sleep, and on the font wait clock besides.
TEST_F(ChoiceBuildTest, AFontNotInTheCacheIsNotWaitedFor) {
  const bm::test::CountingFontWaitClock clock;
  constexpr int kLookedAtTheClock = 1;
  constexpr int kReadyFontUnused = 2;
  const bm::test::TrappedRun run = bm::test::runUntilTrapped(bm::test::TrappedCalls::kSleeps, [&] {
    m_engine->buildChoiceEntities(world(), {choice(1, "a", 0, 2), choice(2, "b", 0, 2), choice(3, "c", 0, 2),
                                            choice(4, "plain")});
    bool builtWithFont = false;
    for (uint64_t index = 0; index < world().highWater(); ++index) {
      if ((world().masks[index] & kCmpChoiceString) != 0 && world().textureBindings[index].textures[0] != nullptr)
        builtWithFont = true;
    }
    m_engine->buildChoiceEntities(world(), {choice(5, "d", 0, 2), choice(6, "e", 0, 2)});
    return (clock.looks() == 0 ? 0 : kLookedAtTheClock) | (builtWithFont ? 0 : kReadyFontUnused);
  });
  if (run.unavailable) SKIP_UNLESS_REQUIRED() << "the kernel takes no filter to stop a process at a sleep";
  ASSERT_FALSE(run.trapped) << "a build slept: it waited for a font that is not in the cache";
  // Must come before the bit tests below: a negative code such as -1 has both bits set and would
  // be reported as two findings.
  ASSERT_GE(run.exitCode, 0) << "the builds did not end";
  EXPECT_EQ(run.exitCode & kLookedAtTheClock, 0) << "the build waited for a font that is not in the cache";
  EXPECT_EQ(run.exitCode & kReadyFontUnused, 0) << "the ready font's choice is not laid out";
}

// The other side of the test above, on the same clock: a registered font
// whose bake is still running is waited for, up to its bound, and its
// choice is built without text.
TEST_F(ChoiceBuildTest, ARegisteredFontStillBakingIsWaitedForUpToItsBound) {
  bm::test::StalledFontFile file(m_temp / "stalled_icons.ttf");
  ASSERT_TRUE(file.made());
  bm::FontDesc icons;
  icons.name = "font_awesome";
  icons.filePath = file.path();
  icons.async = true;
  icons.codepointRanges = fontCodepoints();
  m_fonts.push_back(m_cache->loadFont(icons));
  bm::Font* iconFont = m_fonts.back().payload();
  ASSERT_NE(iconFont, nullptr);
  {
    const bm::test::CountingFontWaitClock clock;
    m_engine->buildChoiceEntities(world(), {choice(1, "a", 0, 2)});
    EXPECT_GT(clock.looks(), 0) << "the build did not wait for a registered font still baking";
  }
  for (uint64_t index = 0; index < world().highWater(); ++index) {
    if ((world().masks[index] & kCmpChoiceString) != 0) {
      EXPECT_EQ(world().textureBindings[index].textures[0], nullptr) << "a choice drawn with a font still baking";
    }
  }
  // Lets the bake run to its end before the file object goes out of scope and TearDown clears the
  // fonts; without the wait, the bake could still be at work while both are taken away.
  file.release();
  while (!iconFont->isBaked()) std::this_thread::yield();
}

TEST_F(ChoiceBuildTest, HideChoicesLeavesClipsAndLabelsActive) {
  const uint64_t clip = world().createEntity();
  world().masks[clip] = kCmpClip | kCmpTransform;
  const uint64_t label = world().createEntity();
  world().masks[label] = kCmpText | kCmpTransform | kCmpInstanced;
  m_engine->buildChoiceEntities(world(), {choice(0, "ab", kPerCharacter), choice(1, "cd")});
  const uint64_t areaOwner = world().createEntity();
  world().masks[areaOwner] = kCmpChoiceOwner;
  const uint64_t overlay = world().createEntity();
  world().masks[overlay] = kCmpGuiOverlay;
  world().parents[overlay] = areaOwner;
  const uint64_t looseOverlay = world().createEntity();  // under a text choice's owner: stays
  world().masks[looseOverlay] = kCmpGuiOverlay;
  // The clip and the label took 1 and 2, so the roots are 3 to 6 and 7 is the first owner, that of
  // the plain choice. The overlay under the area owner is switched off, but this one is not.
  world().parents[looseOverlay] = 7;
  const uint64_t swipeRoot = world().createEntity();
  world().masks[swipeRoot] = kCmpSwipeParent;

  m_engine->hideChoices(world(), 0);
  for (uint64_t index = 1; index < world().highWater(); ++index) {
    const bool active = (world().states[index] & kEntityActive) != 0;
    EXPECT_EQ(active, index == clip || index == label || index == looseOverlay) << index;
  }
}

}  // namespace
}  // namespace fv::test
