// The record and legacy readers on small documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mechanics/timeline_legacy_reader.h"
#include "mechanics/timeline_properties.h"
#include "mechanics/timeline_record_reader.h"
#include "support/comma_locale.h"

namespace fv {
namespace {

using Json = nlohmann::json;

// Parses the text and expects the reader to accept it, so tests of refused input call the reader
// directly.
std::vector<TimelineSource> readRecords(const char* text) {
  std::vector<TimelineSource> sources;
  EXPECT_TRUE(readRecordTimelines(Json::parse(text), sources)) << text;
  return sources;
}

// The id is the base id plus the index minus 1, so Choice Keyframes with index 3 gives 4 + 3 - 1 =
// 6. An index of 0 or none gives the base id. The sum is neither limited to the family nor
// reserved for indexed properties: 17 gives 20, and Zoom with 2 gives 2. An unknown name counts as
// -1 and is still reported as a source.
TEST(TimelineRecordReader, NameAndIndexGiveTheId) {
  struct Case {
    const char* record;
    int64_t id;
  };
  const Case cases[] = {
      {R"({"animName": "Choice Keyframes", "index": 3})", 6},
      {R"({"animName": "Choice Keyframes", "index": 0})", 4},
      {R"({"animName": "Choice Keyframes"})", 4},
      {R"({"animName": "Choice Keyframes", "index": 17})", 20},
      {R"({"animName": "Zoom", "index": 2})", 2},
      {R"({"animName": "GripRegion", "index": 2.0})", 46},
      {R"({"animName": "Nothing"})", -1},
      {R"({"animName": "Nothing", "index": 3})", 1},
      {R"({})", -1},
  };
  for (const Case& testCase : cases) {
    const std::string set = std::string("[[") + testCase.record + "]]";
    const std::vector<TimelineSource> sources = readRecords(set.c_str());
    ASSERT_EQ(sources.size(), 1u) << testCase.record;
    EXPECT_EQ(sources[0].id, testCase.id) << testCase.record;
  }
}

// The owner is the position in the outer array minus 1. Nulls add no source but still take up a
// position, so the arrays at positions 1 and 3 belong to owners 0 and 2. A null document is
// accepted and gives no sources.
TEST(TimelineRecordReader, ElementsGiveTheOwnersAndNullsAreSkipped) {
  const std::vector<TimelineSource> sources =
      readRecords(R"([null, [{"animName": "Zoom"}], null, [{"animName": "Zoom"}, {"animName": "ClipPos"}]])");
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0].owner, 0);
  EXPECT_EQ(sources[1].owner, 2);
  EXPECT_EQ(sources[2].id, kTimelineClipPos);
  EXPECT_TRUE(readRecords("null").empty());
}

// Booleans are accepted where a number is expected and read as 1 or 0. Float keys left out stay 0,
// so the second row has only column 3 set. The colour 4294967295 needs the full unsigned 32 bits.
TEST(TimelineRecordReader, RecordFieldsAndSettingsAreRead) {
  const std::vector<TimelineSource> sources = readRecords(R"([[{
      "animName": "GuiPos",
      "graphData": [{"x": 0, "y": 1}, {"x": 0.5, "y": true}],
      "floatData": [{"f0": 0.25, "f7": 7}, {"f3": -1}],
      "properties": [1, 2.5, false],
      "timelineProperties": {"m_startControlPoint": 1, "m_colour": 4294967295, "m_duration": 2.5,
                             "m_globalTime": true, "m_index": 3, "m_inherit": true, "m_range": {"m_max": 4},
                             "m_resets": true, "m_wrapType": "Mirrored Repeat", "m_inherited": true}}]])");
  ASSERT_EQ(sources.size(), 1u);
  const TimelineSource& source = sources[0];
  ASSERT_EQ(source.graph.size(), 2u);
  EXPECT_EQ(source.graph[1].x, 0.5f);
  EXPECT_EQ(source.graph[1].y, 1.0f);
  ASSERT_EQ(source.values.size(), 2u);
  EXPECT_EQ(source.values[0][0], 0.25f);
  EXPECT_EQ(source.values[0][7], 7.0f);
  EXPECT_EQ(source.values[1][3], -1.0f);
  EXPECT_EQ(source.values[1][0], 0.0f);
  EXPECT_EQ(source.propertyFloats, (std::vector<float>{1.0f, 2.5f, 0.0f}));
  const vesk::TimelineProps& props = source.props;
  EXPECT_EQ(props.m_startControlPoint, 1);
  EXPECT_EQ(props.m_colour, 0xFFFFFFFFu);
  EXPECT_EQ(props.m_duration, 2.5f);
  EXPECT_TRUE(props.m_globalTime);
  EXPECT_EQ(props.m_index, 3);
  EXPECT_TRUE(props.m_inherit);
  EXPECT_EQ(props.m_range.m_min, -1.0f);  // the record format's default
  EXPECT_EQ(props.m_range.m_max, 4.0f);
  EXPECT_TRUE(props.m_resets);
  EXPECT_EQ(props.m_wrapType, kWrapMirroredRepeat);
  EXPECT_TRUE(props.m_inherited);
}

// An unknown name is not an error: the settings are accepted and the type is 0, the same as Clamp.
TEST(TimelineRecordReader, WrapTypeNamesAreMatchedExactly) {
  struct Case {
    const char* name;
    int32_t type;
  };
  const Case cases[] = {{"Clamp", 0}, {"Repeat", 1}, {"Mirrored Repeat", 2}, {"repeat", 0}, {"", 0}};
  for (const Case& testCase : cases) {
    vesk::TimelineProps props;
    ASSERT_TRUE(readTimelineProps(Json{{"m_wrapType", testCase.name}}, props));
    EXPECT_EQ(props.m_wrapType, testCase.type) << testCase.name;
  }
}

// A wrong type refuses the whole document instead of falling back to a default. Graph points need
// both x and y, whereas a float key may be left out but not be null. Numbers written as text are
// refused, and m_globalTime must be a real boolean although numbers elsewhere may be given as
// booleans.
TEST(TimelineRecordReader, WrongTypesAndMissingPointKeysAreRefused) {
  const char* cases[] = {
      R"({"Timelines": 3})",
      R"([3])",
      R"([[3]])",
      R"([[{"animName": 3}]])",
      R"([[{"index": "2"}]])",
      R"([[{"graphData": {"x": 0, "y": 0}}]])",
      R"([[{"graphData": [{"x": 0}]}]])",
      R"([[{"graphData": [{"x": "0", "y": 0}]}]])",
      R"([[{"floatData": [{"f0": null}]}]])",
      R"([[{"floatData": [[1, 2]]}]])",
      R"([[{"properties": ["1"]}]])",
      R"([[{"timelineProperties": {"m_globalTime": 1}}]])",
      R"([[{"timelineProperties": {"m_range": [0, 1]}}]])",
      R"([[{"timelineProperties": {"m_wrapType": 1}}]])",
      R"([[{"timelineProperties": []}]])",
  };
  for (const char* text : cases) {
    std::vector<TimelineSource> sources;
    EXPECT_FALSE(readRecordTimelines(Json::parse(text), sources)) << text;
  }
}

// Legacy documents: definitions, and sets written as text.
class TimelineLegacyReaderTest : public ::testing::Test {
 protected:
  // Reads with the fixture's two definition documents and expects success. The names in keep are
  // those of timelines that stay from before, which the reader leaves out.
  std::vector<TimelineSource> read(const std::string& text, const std::vector<std::string>& keep = {}) {
    std::vector<TimelineSource> sources;
    EXPECT_TRUE(readLegacyTimelines(Json::parse(text), {&controlPointDefs, &animationPropertyDefs}, keep, sources))
        << text;
    return sources;
  }
  // A set whose owner 0 holds the entries and whose owners all last 48 frames.
  static std::string set(const std::string& globalEntries, const std::string& layerEntries = "null") {
    // There are two lengths because each array in "Timelines" needs an element of "Timeline Info"
    // at its own position. With the default null for the layer, only the first array gives
    // sources.
    return R"({"Timeline Info": [{"Length": "48"}, {"Length": "48"}], "Timelines": [)" + globalEntries + ", " +
           layerEntries + "]}";
  }
  // An entry with one control point and the given extra animation keys.
  static std::string entry(const std::string& name, const std::string& extra = "") {
    return R"({"Animation": {"Name": ")" + name + R"(", "Control Points": [{"X": "0", "Y": "0"}])" +
           (extra.empty() ? "" : ", " + extra) + "}}";
  }

  // "anim_floats_v" lists alternative names for the same columns. "Wide" has nine names, one more
  // than a row has columns, and "Bare" has none, for the limits tested below.
  Json controlPointDefs = Json::parse(R"({
      "Position": {"anim_floats": ["x", "y"], "anim_floats_v": ["pos_x", "pos_y"]},
      "Wide": {"anim_floats": ["a", "b", "c", "d", "e", "f", "g", "h", "i"]},
      "Bare": {}})");
  // "B Anchor" is written first on purpose: the JSON object sorts its keys, so "A Swipe" comes
  // first when the reader goes through them.
  Json animationPropertyDefs = Json::parse(R"({
      "B Anchor": {"property_floats": ["x", "y"]},
      "A Swipe": {"property_floats": ["width"]}})");
};

// The legacy index is text and is always counted from 1 for an indexed property: "1" gives 4 and
// "0" gives 3, unlike the record reader, where 0 gives the base id. Spaces around the number and
// letters after it are ignored, and Zoom ignores its index altogether.
TEST_F(TimelineLegacyReaderTest, IndexTextGivesTheIdOfIndexedProperties) {
  struct Case {
    const char* name;
    const char* index;
    int64_t id;
  };
  const Case cases[] = {
      {"Choice Keyframes", "\"1\"", 4}, {"Choice Keyframes", "\"0\"", 3}, {"Choice Keyframes", "\" 16 \"", 19},
      {"GripRegion", "\"2\"", 46},      {"Zoom", "\"5\"", 1},             {"GripRegionDirection", "\"1x\"", 47},
  };
  for (const Case& testCase : cases) {
    const std::vector<TimelineSource> sources =
        read(set("[" + entry(testCase.name, std::string("\"Index\": ") + testCase.index) + "]"));
    ASSERT_EQ(sources.size(), 1u) << testCase.name;
    EXPECT_EQ(sources[0].id, testCase.id) << testCase.name << " " << testCase.index;
  }
}

// Y is a fraction of the range: -1 + 0.5 * (3 - -1) = 1. X is taken as it is. Without "Range" the
// limits are 0 and 1, so Y stays 0.5.
TEST_F(TimelineLegacyReaderTest, GraphValuesSpanTheRangeAndDefaultToZeroToOne) {
  const std::vector<TimelineSource> sources = read(set(R"([
      {"Animation": {"Name": "Zoom", "Range": {"Min": "-1", "Max": "3"},
                     "Control Points": [{"X": "0.25", "Y": "0.5"}]}},
      {"Animation": {"Name": "Zoom", "Control Points": [{"X": "0.25", "Y": "0.5"}]}}])"));
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].graph[0].x, 0.25f);
  EXPECT_EQ(sources[0].graph[0].y, 1.0f);
  EXPECT_EQ(sources[1].graph[0].y, 0.5f);
  EXPECT_EQ(sources[1].props.m_range.m_min, 0.0f);
  EXPECT_EQ(sources[1].props.m_range.m_max, 1.0f);
}

// A parser that follows the C locale would stop at the point and read "0.5" as 0. Read correctly,
// the y is 0.5 + 0.5 * (1.5 - 0.5) = 1.
TEST_F(TimelineLegacyReaderTest, TextNumbersReadTheSameUnderADecimalCommaLocale) {
  bm::test::CommaLocale comma;
  // The locale has to be built on the machine that runs the test, so its absence skips the test
  // instead of failing it.
  if (!comma.active()) GTEST_SKIP() << "localedef could not build a decimal-comma locale";
  const std::vector<TimelineSource> sources = read(set(R"([{"Animation": {"Name": "Zoom",
      "Range": {"Min": "0.5", "Max": "1.5"}, "Control Points": [{"X": "0.25", "Y": "0.5"}]}}])"));
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].graph[0].x, 0.25f);
  EXPECT_EQ(sources[0].graph[0].y, 1.0f);
}

// The first array belongs to owner -1 and the second to owner 0. For owner -1 a length of 48
// frames at 24 a second becomes global time with a duration of 2 seconds, unless the animation
// states its own, here 5.5. A layer timeline takes neither from the length, as its progress comes
// from the layer.
TEST_F(TimelineLegacyReaderTest, OnlyGlobalOwnersTakeTheLengthAsGlobalTime) {
  const std::string explicitGlobal = entry("Force", R"("Global Time": "1", "Duration": "5.5",
      "Start Control Point": "2", "Wrap Type": "2", "Resets": "1")");
  const std::vector<TimelineSource> sources =
      read(set("[" + entry("Zoom") + ", " + explicitGlobal + "]", "[" + entry("Zoom") + "]"));
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0].owner, -1);
  EXPECT_TRUE(sources[0].props.m_globalTime);
  EXPECT_EQ(sources[0].props.m_duration, 2.0f);
  EXPECT_TRUE(sources[1].props.m_globalTime);
  EXPECT_EQ(sources[1].props.m_duration, 5.5f);
  EXPECT_EQ(sources[1].props.m_startControlPoint, 2);
  EXPECT_EQ(sources[1].props.m_wrapType, 2);
  EXPECT_TRUE(sources[1].props.m_resets);
  EXPECT_EQ(sources[2].owner, 0);
  EXPECT_FALSE(sources[2].props.m_globalTime);
  EXPECT_EQ(sources[2].props.m_duration, 0.0f);
}

// Six control points give five rows. A point without a type still adds a row of zeros, and so do a
// type whose definition has no names and a type without a definition.
TEST_F(TimelineLegacyReaderTest, KeyframeRowsFollowTheKeyframeTypes) {
  const std::vector<TimelineSource> sources = read(set(R"([{"Animation": {"Name": "GuiPos", "Control Points": [
      {"X": "0", "Y": "0", "Keyframe Type": "None"},
      {"X": "0.3", "Y": "0"},
      {"X": "0.6", "Y": "0", "Keyframe Type": "Position", "Position": {"x": "0.25", "pos_y": "0.75"}},
      {"X": "1", "Y": "0", "Keyframe Type": "Wide",
       "Wide": {"a": "1", "b": "2", "c": "3", "d": "4", "e": "5", "f": "6", "g": "7", "h": "8", "i": "9"}},
      {"X": "1", "Y": "0", "Keyframe Type": "Bare"},
      {"X": "1", "Y": "0", "Keyframe Type": "Undefined"}]}}])"));
  ASSERT_EQ(sources.size(), 1u);
  const TimelineSource& source = sources[0];
  EXPECT_EQ(source.graph.size(), 6u);
  // "None" adds no row, so the rows move one control point up.
  ASSERT_EQ(source.values.size(), 5u);
  EXPECT_EQ(source.values[0][0], 0.0f);
  EXPECT_EQ(source.values[1][0], 0.25f);
  EXPECT_EQ(source.values[1][1], 0.75f);  // found under its alternative name
  EXPECT_EQ(source.values[2][7], 8.0f);   // the ninth name is dropped
  EXPECT_EQ(source.values[3][0], 0.0f);
  EXPECT_EQ(source.values[4][0], 0.0f);
}

// The definitions decide the order, not the entry: first the width of "A Swipe", then x and y of
// "B Anchor", although the entry lists y before x. "C Unknown" has no definition and adds nothing.
TEST_F(TimelineLegacyReaderTest, PropertyFloatsFollowTheDefinitionsInKeyOrder) {
  const std::vector<TimelineSource> sources = read(set(R"([{
      "Animation": {"Name": "Zoom", "Control Points": [{"X": "0", "Y": "0"}]},
      "B Anchor": {"y": "0.4", "x": "0.6"}, "A Swipe": {"width": "0.05"}, "C Unknown": {"width": "9"}}])"));
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].propertyFloats, (std::vector<float>{0.05f, 0.6f, 0.4f}));
}

// An animation without control points, one with an unknown name and one whose name is kept are
// each passed over without failing the document, so Force alone is left.
TEST_F(TimelineLegacyReaderTest, KeptUnknownAndPointlessAnimationsAreSkipped) {
  const std::vector<TimelineSource> sources = read(
      set("[" + std::string(R"({"Animation": {"Name": "Zoom"}})") + ", " + entry("Nothing") + ", " + entry("GuiPos") +
          ", " + entry("Force") + "]"),
      {"GuiPos"});
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].id, kTimelineForce);
}

// Scalars in this format must be text, so a plain number or boolean refuses the document.
// "Timeline Info" with a "Length" for each array, the animation's "Name", both X and Y of a point
// and the "Index" of an indexed property are required.
TEST_F(TimelineLegacyReaderTest, WrongTypesAndMissingRequiredKeysAreRefused) {
  const std::string cases[] = {
      "[]",
      R"({"Timelines": 3})",
      R"({"Timelines": [[]]})",                                  // no "Timeline Info"
      R"({"Timelines": [[]], "Timeline Info": [{}]})",           // no "Length"
      R"({"Timelines": [[]], "Timeline Info": [{"Length": 48}]})",
      R"({"Timelines": [null, []], "Timeline Info": [{"Length": "48"}]})",
      set("3"),
      set("[3]"),
      set("[{}]"),
      set(R"([{"Animation": {"Index": "1"}}])"),
      set(R"([{"Animation": {"Name": 4}}])"),
      set("[" + entry("GripRegion") + "]"),  // no "Index"
      set(R"([{"Animation": {"Name": "Zoom", "Control Points": [{"X": "0"}]}}])"),
      set(R"([{"Animation": {"Name": "Zoom", "Control Points": [{"X": 0, "Y": "0"}]}}])"),
      set(R"([{"Animation": {"Name": "Zoom", "Control Points": "none"}}])"),
      set("[" + entry("Zoom", R"("Range": {"Min": 0})") + "]"),
      set("[" + entry("Zoom", R"("Duration": 2.0)") + "]"),
      set("[" + entry("Zoom", R"("Global Time": true)") + "]"),
      set(R"([{"Animation": {"Name": "Zoom", "Control Points": [
          {"X": "0", "Y": "0", "Keyframe Type": "Position", "Position": "0.5"}]}}])"),
      set(R"([{"Animation": {"Name": "Zoom", "Control Points": [
          {"X": "0", "Y": "0", "Keyframe Type": "Position", "Position": {"x": 0.5}}]}}])"),
      set(R"([{"Animation": {"Name": "Zoom", "Control Points": [{"X": "0", "Y": "0"}]}, "A Swipe": {"width": 1}}])"),
  };
  for (const std::string& text : cases) {
    std::vector<TimelineSource> sources;
    EXPECT_FALSE(readLegacyTimelines(Json::parse(text), {&controlPointDefs, &animationPropertyDefs}, {}, sources))
        << text;
  }
}

// An empty object is a valid document that defines nothing. Otherwise each entry must be an
// object, and its name lists must be arrays of strings.
TEST(TimelineDefinitions, MalformedDefinitionDocumentsAreRecognised) {
  EXPECT_TRUE(isValidControlPointDefs(Json::parse(R"({"T": {"anim_floats": ["a"], "anim_floats_v": []}})")));
  EXPECT_TRUE(isValidControlPointDefs(Json::object()));
  EXPECT_FALSE(isValidControlPointDefs(Json::array()));
  EXPECT_FALSE(isValidControlPointDefs(Json::parse(R"({"T": ["a"]})")));
  EXPECT_FALSE(isValidControlPointDefs(Json::parse(R"({"T": {"anim_floats": [1]}})")));
  EXPECT_TRUE(isValidAnimationPropertyDefs(Json::parse(R"({"K": {"property_floats": ["x"]}})")));
  EXPECT_FALSE(isValidAnimationPropertyDefs(Json::parse(R"({"K": {"property_floats": "x"}})")));
  EXPECT_FALSE(isValidAnimationPropertyDefs(Json(3)));

  // The reader refuses malformed definitions instead of throwing.
  const Json set = Json::parse(R"({"Timeline Info": [{"Length": "24"}], "Timelines": [[{
      "Animation": {"Name": "Zoom", "Control Points": [{"X": "0", "Y": "0", "Keyframe Type": "T", "T": {}}]},
      "K": {"x": "1"}}]]})");
  const Json goodPoints = Json::parse(R"({"T": {"anim_floats": ["x"]}})");
  const Json goodFloats = Json::parse(R"({"K": {"property_floats": ["x"]}})");
  const Json badPoints = Json::parse(R"({"T": {"anim_floats": "x"}})");
  const Json badFloats = Json::parse(R"({"K": {"property_floats": [1]}})");
  const Json notAnObject = Json::parse("[1]");
  // Shared by all five calls and never inspected, because only the return value matters here.
  std::vector<TimelineSource> sources;
  EXPECT_TRUE(readLegacyTimelines(set, {&goodPoints, &goodFloats}, {}, sources));
  EXPECT_FALSE(readLegacyTimelines(set, {&badPoints, &goodFloats}, {}, sources));
  EXPECT_FALSE(readLegacyTimelines(set, {&goodPoints, &badFloats}, {}, sources));
  // For the property floats a document that is not an object is refused, whereas in the next call
  // the same array in place of the control point definitions is just a document in which "T"
  // cannot be found.
  EXPECT_FALSE(readLegacyTimelines(set, {&goodPoints, &notAnObject}, {}, sources));
  EXPECT_TRUE(readLegacyTimelines(set, {&notAnObject, &goodFloats}, {}, sources));  // no definition: zeros
}

}  // namespace
}  // namespace fv
