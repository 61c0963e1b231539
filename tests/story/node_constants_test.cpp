/*
 * Checks how a node's constants are read from JSON and moved from one object to another. Reading
 * lays the document over the values already in the object, so a missing key, or a value of the
 * wrong type, leaves its field as it was. An object that is used again therefore has to be reset
 * with moved-in defaults before the next file is read.
 */
#include "story/node_constants.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

TEST(NodeConstants, EmptyConstantsKeepEveryDefault) {
  NodeConstants constants;
  from_json(json::parse("{}"), constants);
  const NodeConstants defaults;
  EXPECT_EQ(constants.m_delay, 5.0f);
  EXPECT_EQ(constants.m_transitionFadeInRate, defaults.m_transitionFadeInRate);
  EXPECT_TRUE(constants.m_promptOutsideGripRegion);
  EXPECT_EQ(constants.m_parallelOffsets.x, 0.5f);
  EXPECT_EQ(constants.m_parallelOffsets.y, 0.5f);
  EXPECT_EQ(constants.m_audioEvent, "");
  EXPECT_FALSE(constants.m_forceScrubGui);
}

TEST(NodeConstants, KeysChangeOnlyTheirFields) {
  NodeConstants constants;
  // The whole number 2 is accepted for a float, but the text "x" is not, so m_selectAlpha keeps
  // its default of 0.6.
  from_json(json::parse(R"({"m_gui": {"m_delay": 2, "m_promptOutsideGripRegion": 0},
      "m_choiceRegion": {"m_fadeIntoNextBlock": true, "m_selectAlpha": "x"},
      "m_scrubText": {"m_parallelOffsets": {"x": 0.2, "y": 0.8}},
      "m_audioEvent": "Play_Rain", "m_forceScrubGui": true})"),
            constants);
  EXPECT_EQ(constants.m_delay, 2.0f);
  EXPECT_EQ(constants.m_scrubSecondDelay, 10.0f);
  EXPECT_TRUE(constants.m_promptOutsideGripRegion);  // a number is no boolean
  EXPECT_TRUE(constants.m_fadeIntoNextBlock);
  EXPECT_FLOAT_EQ(constants.m_selectAlpha, 0.6f);
  EXPECT_FLOAT_EQ(constants.m_parallelOffsets.x, 0.2f);
  EXPECT_FLOAT_EQ(constants.m_parallelOffsets.y, 0.8f);
  EXPECT_EQ(constants.m_perpendicularOffsets.x, 0.0f);
  EXPECT_EQ(constants.m_audioEvent, "Play_Rain");
  EXPECT_TRUE(constants.m_forceScrubGui);
}

TEST(NodeConstants, MoveAssignMovesTheSoundEventAndSurvivesSelfAssignment) {
  NodeConstants source;
  source.m_delay = 3.0f;
  source.m_audioEvent = "Play_Wind";
  NodeConstants target;
  NodeConstants::moveAssign(target, source);
  EXPECT_EQ(target.m_delay, 3.0f);
  EXPECT_EQ(target.m_audioEvent, "Play_Wind");
  EXPECT_EQ(source.m_audioEvent, "");
  // Source and target are one object here. A move that took the text and then emptied the source
  // would lose it, so this case needs its own handling.
  NodeConstants::moveAssign(target, target);
  EXPECT_EQ(target.m_audioEvent, "Play_Wind");
  EXPECT_EQ(target.m_delay, 3.0f);
  // Resetting: defaults moved in, then the file read.
  NodeConstants fresh;
  NodeConstants::moveAssign(target, fresh);
  EXPECT_EQ(target.m_delay, 5.0f);
  EXPECT_EQ(target.m_audioEvent, "");
}

}  // namespace
