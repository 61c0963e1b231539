/*
 * Checks how a node's JSON file is merged into the description that a script has already filled.
 * The merge goes through the entities in order and remembers things between them, such as the
 * selected area and whether a polygon has begun, so their order in the document matters. Positions
 * of choices and area points turn from pixels into fractions of the video size, while labels keep
 * their pixels. The last test covers the default scrub curves, which depend on the timelines that
 * a query reports.
 */
#include "story/node_files.h"

#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "framework/hash_id.h"

namespace fv {
namespace {

const bm::Vec2 kVideo {1280.0f, 720.0f};

// Gives the parts the tests share: a component mask, an id and a position in pixels. A test adds
// keys such as m_text or m_swiping to make a label, a choice or a swipe of it.
nlohmann::json entity(uint64_t mask, int32_t id, float x, float y) {
  return {{"m_entity", {{"m_components", mask}, {"m_id", id}}},
          {"m_transform", {{"m_pos", {{"x", x}, {"y", y}, {"z", 0.0f}}}}}};
}

TEST(NodeFileMerge, AreaPolygonReplacesThePointsBetweenStartAndEnd) {
  NodeDesc node;
  node.areaChoices.resize(2);
  // The choice indices 1 and 3 differ from the places 0 and 1 in the vector, which shows that an
  // entity's id is matched with choiceIndex and not used as a position.
  node.areaChoices[0].choiceIndex = 1;
  node.areaChoices[1].choiceIndex = 3;
  // This earlier point has to be gone after the merge, which is why three points are expected
  // below and not four.
  node.areaChoices[1].points = {{0.9f, 0.9f}};
  const nlohmann::json document = {
      {"entities",
       {entity(0, 0, 100, 100),                 // outside a run: ignored
        entity(0x40, 3, 0, 0),                  // selects area 3
        entity(1ull << 35, 0, 128, 72),         // start
        entity(0, 0, 640, 72),
        entity(1ull << 36, 0, 640, 360),        // end, included
        entity(0, 0, 1280, 720)}}};             // after the end: ignored
  NodeConstants constants;
  mergeNodeFile(document, node, constants, kVideo, false);
  EXPECT_TRUE(node.areaChoices[0].points.empty());
  ASSERT_EQ(node.areaChoices[1].points.size(), 3u);
  // Pixels are divided by the video size: the start gives 128 / 1280 = 0.1 and 72 / 720 = 0.1, the
  // end 640 / 1280 = 0.5 and 360 / 720 = 0.5.
  EXPECT_FLOAT_EQ(node.areaChoices[1].points[0].x, 0.1f);
  EXPECT_FLOAT_EQ(node.areaChoices[1].points[0].y, 0.1f);
  EXPECT_FLOAT_EQ(node.areaChoices[1].points[2].x, 0.5f);
  EXPECT_FLOAT_EQ(node.areaChoices[1].points[2].y, 0.5f);
}

TEST(NodeFileMerge, WithoutEntitiesOnlyTheConstantsChange) {
  NodeDesc node;
  node.textChoices.resize(1);
  const nlohmann::json document = {{"constants", {{"m_audioEvent", "Forest"}}}};
  NodeConstants constants;
  mergeNodeFile(document, node, constants, kVideo, false);
  EXPECT_EQ(constants.m_audioEvent, "Forest");
  EXPECT_EQ(node.textChoices.size(), 1u);
  EXPECT_TRUE(node.labels.empty());
  // A null document (an absent or unreadable file) changes nothing.
  mergeNodeFile(nullptr, node, constants, kVideo, false);
  EXPECT_EQ(constants.m_audioEvent, "Forest");
}

TEST(NodeFileMerge, ScriptSwipeTakesTheFilesGeometryAndKeepsItsText) {
  NodeDesc node;
  SwipeEntry swipe;
  swipe.text = "Go";
  node.swipes.push_back(swipe);
  nlohmann::json described = entity(0, 0, 0, 0);
  described["m_swiping"] = {{"m_pos", {{"x", 0.3f}, {"y", 0.4f}}}, {"m_duration", 2.0f}, {"m_visible", true}};
  NodeConstants constants;
  // The swipe is described twice, yet the node still has one afterwards: the geometry goes into
  // the script's entry instead of adding new ones.
  mergeNodeFile({{"entities", {described, described}}}, node, constants, kVideo, false);
  ASSERT_EQ(node.swipes.size(), 1u);
  EXPECT_EQ(node.swipes[0].text, "Go");
  EXPECT_FLOAT_EQ(node.swipes[0].pos.x, 0.3f);
  EXPECT_FLOAT_EQ(node.swipes[0].duration, 2.0f);
}

TEST(NodeFileMerge, ChoicePositionsAndLabels) {
  NodeDesc node;
  TextChoiceDesc choice;
  choice.textId = bm::hashId("CHOICE_A");
  node.textChoices.push_back(choice);
  nlohmann::json placed = entity(0, 0, 640, 180);
  placed["m_text"] = {{"idstring", "CHOICE_A"}};
  // An empty object is enough to mark a choice. The one whose text matches no choice of the node
  // is dropped and does not turn into a label either, as the label count of 1 shows.
  placed["m_choice"] = nlohmann::json::object();
  nlohmann::json unmatched = entity(0, 0, 10, 10);
  unmatched["m_text"] = {{"idstring", "NOBODY"}};
  unmatched["m_choice"] = nlohmann::json::object();
  nlohmann::json label = entity(0, 0, 64, 36);
  label["m_text"] = {{"idstring", "LABEL_1"}, {"font", "label_font"}, {"variable", "score"}};
  NodeConstants constants;
  mergeNodeFile({{"entities", {placed, unmatched, label}}}, node, constants, kVideo, false);
  EXPECT_FLOAT_EQ(node.textChoices[0].position.x, 0.5f);
  EXPECT_FLOAT_EQ(node.textChoices[0].position.y, 0.25f);
  ASSERT_EQ(node.labels.size(), 1u);
  EXPECT_EQ(node.labels[0].textId, bm::hashId("LABEL_1"));
  EXPECT_EQ(node.labels[0].variable, "score");
  EXPECT_FLOAT_EQ(node.labels[0].position.x, 64.0f);
  EXPECT_EQ(node.labels[0].flags, 1u);
}

TEST(NodeFileMerge, SecondScrubbingReplacesTheFirstAndAddsADragAfterASwipeType) {
  NodeDesc node;
  // The drag that the merge adds takes its text from this entry.
  node.scrubTexts.push_back({"Drag me"});
  nlohmann::json swipeType = entity(0, 0, 0, 0);
  swipeType["m_entity"]["m_layer"] = 2;
  swipeType["m_scrubbing"] = {{"m_scrubType", "Swipe"}};
  nlohmann::json relative = swipeType;
  relative["m_scrubbing"] = {{"m_scrubType", "Relative"}};
  NodeConstants constants;
  mergeNodeFile({{"entities", {swipeType, relative}}}, node, constants, kVideo, false);
  ASSERT_TRUE(node.scrubbing);
  EXPECT_EQ(node.scrubbing->m_scrubType, 2);
  // The node had no swipe before, so this entry comes from the merge itself, which met a second
  // scrubbing after one of type "Swipe".
  ASSERT_EQ(node.swipes.size(), 1u);
  EXPECT_TRUE(node.swipes[0].isDrag);
  EXPECT_EQ(node.swipes[0].kind, "drag");
  EXPECT_EQ(node.swipes[0].text, "Drag me");
  EXPECT_EQ(node.swipes[0].timelineOwner, 2);
  EXPECT_EQ(node.swipes[0].timelineProperty, 39);
}

TEST(ScrubCurves, DefaultCurvesCoverTheTimelinesNotInherited) {
  // The pairs hold property and owner, in the order of the query's arguments. Only the three with
  // owner -1 lead to curves.
  const std::set<std::pair<int32_t, int32_t>> timelines = {{39, -1}, {40, -1}, {41, -1}, {39, 15}};
  const TimelineQuery query = [&](int32_t property, int32_t owner) { return timelines.count({property, owner}) != 0; };
  std::vector<ScrubCurveDesc> curves;
  completeScrubCurves(curves, {}, query);
  ASSERT_EQ(curves.size(), 3u);  // owner 15 is not looked at
  EXPECT_FLOAT_EQ(curves[0].m_maxWidth, 0.3f);
  EXPECT_EQ(curves[0].m_endPoint, 63);

  std::vector<ScrubCurveDesc> inherited;
  // Property 40 is inherited, so only 39 and 41 get a curve: 3 - 1 = 2.
  completeScrubCurves(inherited, {{40, -1}}, query);
  EXPECT_EQ(inherited.size(), 2u);

  // With five curves already present none is added, although three timelines would qualify.
  std::vector<ScrubCurveDesc> enough(5);
  completeScrubCurves(enough, {}, query);
  EXPECT_EQ(enough.size(), 5u);
}

}  // namespace
}  // namespace fv
