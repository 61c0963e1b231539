// The story's clip functions: the clip table, stills and effect clips, the
// scene's sound banks and depth maps.
#include "engine/script_clip_functions.h"

#include <memory>
#include <string>

#include "framework/clip_resource.h"
#include "media/sound_banks.h"
#include "media/sound_manager.h"
#include "script_functions_fixture.h"
#include "support/fake_sound_kit.h"

namespace fv::testing {
namespace {

TEST_F(ScriptFunctionsTest, ClipKeyTable) {
  struct Case {
    const char* table;
    void (*check)(const ClipDesc& clip);
  };
  // Each row pairs the source text of a script table with a check of the clip it yields. The flag
  // rows show that a key sets its bit only when its value is the boolean true: transparent=1 and
  // stream='yes' leave the flags at 0.
  const Case cases[] = {
      {"{}",
       [](const ClipDesc& c) {
         EXPECT_EQ(c.text, "");
         EXPECT_EQ(c.startFrame, -1);
         EXPECT_EQ(c.endFrame, -1);
         // With neither key given, the scrub start shows the same -1 as the start frame.
         EXPECT_FLOAT_EQ(c.scrubStartFrame, -1.0f);
         EXPECT_EQ(c.loopMode, 0);
         EXPECT_FLOAT_EQ(c.startAlpha, 1.0f);
         EXPECT_EQ(c.loopStartFrame, -1);
         EXPECT_EQ(c.loopEndFrame, -1);
         EXPECT_EQ(c.flags, 0u);
         EXPECT_EQ(c.cameraFlags, 0u);
       }},
      {"{text='t', startFrame=12.9, endFrame=40, loopMode=3, startAlpha=0.5, loopStartFrame=20, loopEndFrame=30}",
       [](const ClipDesc& c) {
         EXPECT_EQ(c.text, "t");
         // Fractions are cut off, not rounded: 12.9 becomes 12. The scrub start then follows the
         // cut value, 12.0, unless the table sets its own, as the next row does with 0.25.
         EXPECT_EQ(c.startFrame, 12);
         EXPECT_EQ(c.endFrame, 40);
         EXPECT_FLOAT_EQ(c.scrubStartFrame, 12.0f);
         EXPECT_EQ(c.loopMode, 3);
         EXPECT_FLOAT_EQ(c.startAlpha, 0.5f);
         EXPECT_EQ(c.loopStartFrame, 20);
         EXPECT_EQ(c.loopEndFrame, 30);
       }},
      {"{startFrame=12, scrubStartFrame=0.25}", [](const ClipDesc& c) { EXPECT_FLOAT_EQ(c.scrubStartFrame, 0.25f); }},
      {"{stream=true, setSpeed=true, transparent=true, depthAlpha=true, floorAlpha=true, multiplyAlpha=true, "
       "preloadFirstFrame=true, motionBlur=true}",
       [](const ClipDesc& c) { EXPECT_EQ(c.flags, 0x100u | 0x800u | 0x1u | 0x4u | 0x2u | 0x8u | 0x10u | 0x200u); }},
      {"{transparent=1, stream='yes'}", [](const ClipDesc& c) { EXPECT_EQ(c.flags, 0u); }},
      {"{parallaxXMultiplier=0.25, shakeMovementStrength=10}",
       [](const ClipDesc& c) {
         // Without parallax=true or shakeEnabled=true the related numbers are ignored, so a table
         // can keep its tuning values while the effect is off.
         EXPECT_FLOAT_EQ(c.parallaxX, 0.0f);
         EXPECT_FLOAT_EQ(c.shakeMovementStrength, 0.0f);
         EXPECT_EQ(c.cameraFlags, 0u);
       }},
      {"{parallax=true, parallaxXMultiplier=0.25, parallaxYMultiplier=-1, parallaxFadeIn=2}",
       [](const ClipDesc& c) {
         EXPECT_EQ(c.cameraFlags, 0x1u);
         // The multipliers are doubled on the way in, 0.25 to 0.5 and -1 to -2, with the sign
         // kept. The fade time is stored as given.
         EXPECT_FLOAT_EQ(c.parallaxX, 0.5f);
         EXPECT_FLOAT_EQ(c.parallaxY, -2.0f);
         EXPECT_FLOAT_EQ(c.parallaxFadeIn, 2.0f);
       }},
      {"{shakeEnabled=true, shakeMovementStrength=10, shakeMovementSpeed=2, shakeRotationStrength=3, "
       "shakeRotationSpeed=4}",
       [](const ClipDesc& c) {
         EXPECT_EQ(c.cameraFlags, 0x2u);
         // Movement strength is scaled by two thirds here, 10 * 2 / 3 = 6.666667, while the speeds
         // and the rotation strength pass through unchanged. The result is not exact in binary,
         // hence the tolerance.
         EXPECT_NEAR(c.shakeMovementStrength, 6.666667f, 1e-5f);  // a 1280-pixel-wide video
         EXPECT_FLOAT_EQ(c.shakeMovementSpeed, 2.0f);
         EXPECT_FLOAT_EQ(c.shakeRotationStrength, 3.0f);
         EXPECT_FLOAT_EQ(c.shakeRotationSpeed, 4.0f);
       }},
  };
  for (const Case& c : cases) {
    // Clips add up in the pending node, so it is reset for each row; otherwise the count would not
    // be 1 and clips[0] would be the first row's clip.
    pending() = NodeDesc {};
    run(std::string("playClip('x.mp4', 2.9, 0, ") + c.table + ")");
    ASSERT_EQ(pending().clips.size(), 1u) << c.table;
    // The check functions do not know which row they serve, so the trace adds the table's text to
    // any failure inside them. The layer argument 2.9 is cut to 2 like the frame numbers.
    SCOPED_TRACE(c.table);
    EXPECT_EQ(pending().clips[0].layer, 2);
    c.check(pending().clips[0]);
  }
}

TEST_F(ScriptFunctionsTest, ClipNamesResolveWithBk2ReadAsMp4) {
  // Each ".bk2" in a name is replaced, not just the last one, so "a.bk2.bk2" becomes "a.mp4.mp4".
  // The second call also shows that the table may be left out.
  run("playClip('x.bk2', 0, 0, {}); playClip('s001/a.bk2.bk2', 1, 0)");
  ASSERT_EQ(pending().clips.size(), 2u);
  EXPECT_EQ(pending().clips[0].name, bm::resolveClipPath("x.mp4"));
  EXPECT_EQ(pending().clips[1].name, bm::resolveClipPath("s001/a.mp4.mp4"));
}

TEST_F(ScriptFunctionsTest, StillsAndEffectClipsAreKnownByName) {
  struct Case {
    const char* name;
    bool still;
    bool effect;
  };
  // A still is known by its ending, with case mattering: "room.PNG" and "room.png.mp4" are not
  // stills, and ".jpeg" counts only as ".bmt.jpeg". An effect clip is known by a part of its name,
  // so a folder before it or more text after it does no harm, but "spark" without its 2 does not
  // match.
  const Case cases[] = {
      {"room.png", true, false},          {"room.png.mp4", false, false},       {"room.PNG", false, false},
      {"a.bmt.jpeg", true, false},        {"a.jpeg", false, false},             {"a.dds", true, false},
      {"a.tif", true, false},             {"a.bmp", true, false},               {"a.jpg", true, false},
      {"s021/s021_0356_d_l2_spark2.mp4", false, true},
      {"x_s078_0162_d_l1_smmoke_foreground_exit_y.mp4", false, true},
      {"s021_0356_d_l2_spark.mp4", false, false},
  };
  for (const Case& c : cases) {
    pending() = NodeDesc {};
    run(std::string("playClip('") + c.name + "', 0, 0, {})");
    ASSERT_EQ(pending().clips.size(), 1u) << c.name;
    EXPECT_EQ((pending().clips[0].flags & 0x80u) != 0, c.still) << c.name;
    EXPECT_EQ((pending().clips[0].flags & 0x2000u) != 0, c.effect) << c.name;
  }
}

// Playing the same clip twice keeps both entries, since nothing merges equal names. A queued clip
// never reaches the pending node.
TEST_F(ScriptFunctionsTest, PlayClipAddsEveryCallAndQueueClipAddsNothing) {
  run("playClip('a.mp4', 0, 0, {}); playClip('a.mp4', 0, 0, {}); queueClip('b.mp4', 1, {})");
  EXPECT_EQ(pending().clips.size(), 2u);
}

TEST(SceneAudio, PrefixNumberAndSuffixTable) {
  struct Case {
    const char* clip;
    int number;
    const char* suffix;
    const char* bankSet;
  };
  // Without a suffix the number is padded with zeros to three digits, 21 to "s021"; with one it is
  // padded with blanks to two, 9 and "ab" to "s 9ab". A name with no scene prefix gives 0, and a
  // number too large for an int stops at 2147483647.
  const Case cases[] = {
      {"data/videos/s021/s021_0355_x.mp4", 21, "", "s021"},
      {"s21b_0001.mp4", 21, "b", "s21b"},
      {"s0210b_0001.mp4", 210, "", "s210"},
      {"intro_a.mp4", 0, "", "s000"},
      {"s9ab_1.mp4", 9, "ab", "s 9ab"},
      {"s99999999999999_x.mp4", 2147483647, "", "s2147483647"},
  };
  for (const Case& c : cases) {
    const SceneAudio scene = sceneAudioOf(c.clip);
    EXPECT_EQ(scene.number, c.number) << c.clip;
    EXPECT_EQ(scene.suffix, c.suffix) << c.clip;
    EXPECT_EQ(bm::bankSetName(scene.number, scene.suffix), c.bankSet) << c.clip;
  }
}

TEST_F(ScriptFunctionsTest, QueueClipAsksForItsScenesSoundBanks) {
  // The manager has to exist before the script runs, because queueClip's requests are read back
  // from its banks. It is destroyed at the end of the test, after which this pointer must not be
  // used.
  auto* sound = bm::createManagerInstance<WwiseSoundManager>(std::make_unique<bm::sound::FakeSoundKit>());
  run("queueClip('s021/s021_0355_x.mp4', 0, {}); queueClip('s21b_0001.mp4', 0); queueClip('s0210b_0001.mp4', 0, {})");
  std::vector<std::string> sets;
  for (const bm::BankSetRequest& set : sound->banks().loadedSets()) sets.push_back(set.name);
  EXPECT_EQ(sets, (std::vector<std::string> {"s021", "s21b", "s210"}));
  EXPECT_TRUE(pending().clips.empty());
  bm::destroyManagerInstance<WwiseSoundManager>();
}

// The extension is replaced wherever it stands, even before a further ".png". A path that would
// climb out of the folder and an empty name both give an empty path, not the bare folder.
TEST(DepthMaps, PathUnderTheDepthMapFolderWithExrReadAsDds) {
  EXPECT_EQ(depthMapPath("room.exr"), "data/textures/depth_maps/room.dds");
  EXPECT_EQ(depthMapPath("a/b.exr.png"), "data/textures/depth_maps/a/b.dds.png");
  EXPECT_EQ(depthMapPath("../room.exr"), "");
  EXPECT_EQ(depthMapPath(""), "");
}

}  // namespace
}  // namespace fv::testing
