/*
 * Checks a node description when it is new, when it has been filled and after it has been
 * committed. Clearing empties what belongs to the committed node but keeps the scrub texts, the
 * hover flag and the scene file, so these carry over to the next node. The other tests pin the
 * defaults of a swipe entry and show which changes to a clip give it another resource id.
 */
#include "story/node_desc.h"

#include <gtest/gtest.h>

#include "framework/clip_resource.h"

namespace {

TEST(NodeDesc, NewDescriptionIsEmpty) {
  const NodeDesc desc;
  EXPECT_EQ(desc.timeout, -1);
  EXPECT_FALSE(desc.promptKind.has_value());
  EXPECT_FALSE(desc.seek);
  EXPECT_EQ(desc.scrubbing, nullptr);
  EXPECT_EQ(desc.panning, nullptr);
  EXPECT_FALSE(desc.wiping);
  EXPECT_EQ(desc.depth, nullptr);
  EXPECT_TRUE(desc.sceneFile.empty());
  EXPECT_TRUE(desc.nodeName.empty());
  EXPECT_FALSE(desc.scrubOnHover);
}

TEST(NodeDesc, ClearAfterCommitKeepsScrubTextsHoverAndScene) {
  NodeDesc desc;
  // Every member checked after the clearing first gets a value other than its default, since
  // otherwise a member that was skipped would look the same as one that was cleared.
  desc.promptKind = kPromptHandIcon;
  desc.textChoices.emplace_back();
  desc.areaChoices.emplace_back();
  desc.clips.emplace_back();
  desc.swipes.emplace_back();
  desc.inheritedGui.emplace_back();
  desc.scrubCurves.emplace_back();
  desc.scrubTexts.push_back(ScrubTextDesc {"drag", -1.0f, 0.0f, 0});
  desc.particleEmitters.emplace_back();
  desc.scrubbing = std::make_unique<vesk::ScrubbingMechanicDesc>();
  desc.panning = std::make_unique<PanningMechanicDesc>();
  desc.depth = std::make_unique<vesk::DepthMechanicDesc>();
  desc.menuFiles.push_back(1);
  desc.sceneFile = "scene.json";
  desc.nodeName = "node_1";
  desc.timeout = 5;
  desc.labels.emplace_back();
  desc.scrubOnHover = true;

  desc.clearAfterCommit();
  EXPECT_FALSE(desc.promptKind.has_value());
  EXPECT_TRUE(desc.textChoices.empty());
  EXPECT_TRUE(desc.areaChoices.empty());
  EXPECT_TRUE(desc.clips.empty());
  EXPECT_TRUE(desc.swipes.empty());
  EXPECT_TRUE(desc.inheritedGui.empty());
  EXPECT_TRUE(desc.scrubCurves.empty());
  EXPECT_TRUE(desc.particleEmitters.empty());
  EXPECT_EQ(desc.scrubbing, nullptr);
  EXPECT_EQ(desc.panning, nullptr);
  EXPECT_EQ(desc.depth, nullptr);
  EXPECT_TRUE(desc.menuFiles.empty());
  EXPECT_TRUE(desc.nodeName.empty());
  EXPECT_TRUE(desc.labels.empty());
  EXPECT_EQ(desc.timeout, -1);
  ASSERT_EQ(desc.scrubTexts.size(), 1u);
  EXPECT_EQ(desc.scrubTexts[0].text, "drag");
  EXPECT_TRUE(desc.scrubOnHover);
  EXPECT_EQ(desc.sceneFile, "scene.json");
}

TEST(NodeDesc, SwipeEntryDefaultsAreThoseOfAScriptSwipe) {
  const SwipeEntry entry;
  EXPECT_EQ(entry.kind, "swipe");
  EXPECT_EQ(entry.timelineOwner, -2);
  EXPECT_EQ(entry.timelineProperty, -1);
  EXPECT_EQ(entry.fadeInDuration, 1.0f);
  EXPECT_TRUE(entry.visible);
  EXPECT_FALSE(entry.isDrag);
}

TEST(ClipResourceId, HashesNeitherTheTextNorTheCamera) {
  fv::ClipDesc clip;
  clip.name = "abc";
  // The id is pinned as a number, so a change to the hash or to the fields it covers shows up here
  // even if ids still agree with each other.
  EXPECT_EQ(bm::clipResourceId(clip), 0x2f36b9e5u);
  fv::ClipDesc other = clip;
  other.text = "different";
  other.parallaxX = 3.0f;
  other.shakeRotationSpeed = 2.0f;
  other.cameraFlags = 3;
  EXPECT_EQ(bm::clipResourceId(other), 0x2f36b9e5u);
  // The loop end frame does count: clips that differ in it are separate resources, whereas the
  // text, parallax, shake and camera flags changed above leave the id alone.
  other.loopEndFrame = 10;
  EXPECT_NE(bm::clipResourceId(other), 0x2f36b9e5u);
}

}  // namespace
