/*
 * Checks the fixed table of timeline properties and the lookups built on it: name to id, id to
 * default value, and id to display name. Most entries stand for one id, but an indexed family
 * spans several consecutive ids from its base id, so table positions and ids drift apart. Display
 * names of a family are formatted into a shared buffer, which limits how long a returned pointer
 * shows the same text.
 */
#include "mechanics/timeline_properties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace fv {
namespace {

// Choice Keyframes at position 4 covers ids 4 to 19, which is why position 31 already has base id
// 47.
TEST(TimelineProperties, TableHoldsThirtyTwoEntriesWithTheirNameIds) {
  const auto& table = timelinePropertyTable();
  ASSERT_EQ(table.size(), 32u);
  EXPECT_STREQ(table[0].name, "Transparency");
  EXPECT_STREQ(table[31].name, "GripRegionDirection");
  EXPECT_EQ(table[31].baseId, 47);
  EXPECT_TRUE(table[4].indexed);
  EXPECT_TRUE(table[30].indexed);
  EXPECT_FALSE(table[24].indexed);  // GuiPos, GuiPos2 and GuiPos3 are three properties
}

// Case and trailing spaces count, and a null name gives -1 like an unknown one.
TEST(TimelineProperties, IdLookupMatchesTheExactName) {
  struct Case {
    const char* name;
    int32_t id;
  };
  const Case cases[] = {
      {"Transparency", 0},  {"Choice Keyframes", 4}, {"Camera Keyframes", 20}, {"Inertia", 34},
      {"GuiPos3", 41},      {"ClipPos", 44},         {"GripRegion", 45},       {"GripRegionDirection", 47},
      {"guipos", -1},       {"GuiPos ", -1},         {"Nothing", -1},          {"", -1},
  };
  for (const Case& testCase : cases) EXPECT_EQ(timelinePropertyId(testCase.name), testCase.id) << testCase.name;
  EXPECT_EQ(timelinePropertyId(nullptr), -1);
}

// Id 5 belongs to the Choice Keyframes family but is not its base, so it gets 0, as do ids outside
// the table such as 49 and -1.
TEST(TimelineProperties, DefaultsBelongToBaseIdsOnly) {
  struct Case {
    int64_t id;
    float value;
  };
  const Case cases[] = {
      {0, 1.0f},  {1, 0.0f},  {4, 0.0f},  {5, 0.0f},  {24, 1.0f}, {27, 1.0f}, {28, 1.0f},
      {31, 1.0f}, {33, 1.0f}, {34, 0.9f}, {35, 1.0f}, {45, 0.0f}, {49, 0.0f}, {-1, 0.0f},
  };
  for (const Case& testCase : cases) EXPECT_EQ(timelinePropertyDefault(testCase.id), testCase.value) << testCase.id;
}

// The number is the id minus the base id: 19 - 4 gives 15. A property that is not indexed stays
// without a number even when one is asked for, and ids outside the table give null.
TEST(TimelineProperties, DisplayNamesNumberTheIndexedFamiliesFromZero) {
  struct Case {
    int64_t id;
    bool numbered;
    const char* name;  // null: no name
  };
  const Case cases[] = {
      {4, true, "Choice Keyframes 0"},     {19, true, "Choice Keyframes 15"},   {19, false, "Choice Keyframes"},
      {45, true, "GripRegion 0"},          {46, false, "GripRegion"},           {46, true, "GripRegion 1"},
      {48, true, "GripRegionDirection 1"}, {47, false, "GripRegionDirection"}, {39, true, "GuiPos"},
      {20, true, "Camera Keyframes"},      {49, true, nullptr},                 {-3, false, nullptr},
  };
  for (const Case& testCase : cases) {
    const char* name = timelinePropertyName(testCase.id, testCase.numbered);
    if (testCase.name == nullptr) {
      EXPECT_EQ(name, nullptr) << testCase.id;
    } else {
      ASSERT_NE(name, nullptr) << testCase.id;
      EXPECT_STREQ(name, testCase.name) << testCase.id;
    }
  }
}

// A caller that wants to keep a numbered name has to copy it before asking for another one of the
// same family.
TEST(TimelineProperties, EachIndexedFamilySharesOneDisplayBuffer) {
  const char* first = timelinePropertyName(4, true);
  EXPECT_STREQ(first, "Choice Keyframes 0");
  // Another family formats into its own buffer.
  const char* region = timelinePropertyName(45, true);
  EXPECT_STREQ(first, "Choice Keyframes 0");
  EXPECT_NE(first, region);
  // The same family overwrites the text the first pointer shows.
  const char* second = timelinePropertyName(5, true);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "Choice Keyframes 1");
}

}  // namespace
}  // namespace fv
