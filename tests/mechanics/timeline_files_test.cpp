// The timeline files of a story folder, read by the manager at engine start
// and loaded set by set.
#include "mechanics/timeline_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/resource_manager.h"
#include "mechanics/combined_timeline.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"
#include "mechanics/timeline_test_support.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

namespace fv {
namespace {

constexpr const char* kStory = "story";

// Maps the keyframe type "Position" to value columns: "x" fills column 0 and "y" column 1. The
// legacy reader needs this to turn keyframe objects into rows.
constexpr const char* kControlPointDefs = R"({"Position": {"anim_floats": ["x", "y"]}})";
// Makes an entry's "Anchor" object yield two property floats, x then y.
constexpr const char* kAnimationPropertyDefs = R"({"Anchor": {"property_floats": ["x", "y"]}})";
// "both" is in both documents; "legacy" only here.
constexpr const char* kLegacyTimelines = R"({
  "both": {"Timeline Info": [{"Length": "24"}], "Timelines": [[
    {"Animation": {"Name": "Force", "Control Points": [{"X": "0", "Y": "0.25"}]}}]]},
  "legacy": {"Timeline Info": [{"Length": "24"}, {"Length": "24"}], "Timelines": [null, [
    {"Animation": {"Name": "GuiPos", "Control Points": [
        {"X": "0", "Y": "0", "Keyframe Type": "Position", "Position": {"x": "0.25", "y": "0.5"}},
        {"X": "1", "Y": "1", "Keyframe Type": "Position", "Position": {"x": "0.75", "y": "0.5"}}]},
     "Anchor": {"x": "0.5", "y": "0.25"}},
    {"Animation": {"Name": "Zoom", "Control Points": [{"X": "0", "Y": "0"}, {"X": "1", "Y": "1"}]}}]]}
})";
// An outer element at position i belongs to owner i - 1. The Gripiness of "both" is therefore
// owner -1, while the leading null in "record" pushes its two animations to owner 0.
constexpr const char* kRecordTimelines = R"({
  "both": {"Timelines": [[{"animName": "Gripiness", "graphData": [{"x": 0, "y": 0.5}]}]]},
  "record": {"Timelines": [null, [
    {"animName": "Zoom", "graphData": [{"x": 0, "y": 1}, {"x": 1, "y": 2}], "properties": [0.5, 0.5]},
    {"animName": "GuiPos", "graphData": [{"x": 0, "y": 0}, {"x": 1, "y": 0}],
     "floatData": [{"f0": 0.1}, {"f0": 0.9}]}]]},
  "empty": {"Timelines": null}
})";

// Gives each test a temporary data folder, a resource manager for the cached sets and a full set
// of valid definition and timeline files, which a test may then overwrite or remove.
class TimelineFilesTest : public ::testing::Test {
 protected:
  // The data folder is set before the files are written, so that loadTimelineFiles(kStory) looks
  // in the temporary folder.
  void SetUp() override {
    bm::setDataFolder(data.path());
    resources = bm::createResourceManager();
    ASSERT_TRUE(manager.init());
    writeAll();
  }
  // Takes down in reverse order: the timeline manager before the resource manager that caches its
  // sets, and the data folder setting last.
  void TearDown() override {
    manager.shutdown();
    resources->shutdown();
    bm::destroyResourceManager();
    bm::setDataFolder("");
  }

  // Creating the folder again does no harm when it exists, and opening the stream truncates the
  // file, so a later write replaces what writeAll() put there.
  void write(const char* file, const std::string& text) {
    std::filesystem::create_directories(data / timelineFolder(kStory));
    std::ofstream(data / (timelineFolder(kStory) + "/" + file)) << text;
  }
  void remove(const char* file) { std::filesystem::remove(data / (timelineFolder(kStory) + "/" + file)); }
  void writeAll() {
    write(kControlPointDefsFile, kControlPointDefs);
    write(kAnimationPropertyDefsFile, kAnimationPropertyDefs);
    write(kLegacyTimelinesFile, kLegacyTimelines);
    write(kRecordTimelinesFile, kRecordTimelines);
  }
  // A timeline of the previous node.
  void addPrevious() { test::addTimeline(manager, kTimelineInertia, -1, {{0.0f, 0.5f}}); }

  bm::test::TempFolder data;
  bm::ResourceManager* resources = nullptr;
  TimelineManager manager;
};

// "both" exists as Gripiness 0.5 in the record document and as Force 0.25 in the legacy one. Only
// the first may appear after the load, and the earlier Inertia goes because the list of names to
// keep is empty.
TEST_F(TimelineFilesTest, RecordSetsWinOverLegacySetsOfTheSameName) {
  ASSERT_TRUE(manager.loadTimelineFiles(kStory));
  addPrevious();
  manager.loadTimelines("both", {});
  EXPECT_TRUE(manager.hasTimeline(kTimelineGripiness, -1));
  EXPECT_FALSE(manager.hasTimeline(kTimelineForce, -1));
  EXPECT_FALSE(manager.hasTimeline(kTimelineInertia, -1));
  EXPECT_EQ(manager.getValue(kTimelineGripiness, -1), 0.5f);  // the sample was refreshed
}

TEST_F(TimelineFilesTest, SetsAreCachedAsReadyResourcesThatTheReleaseByAgeKeeps) {
  ASSERT_TRUE(manager.loadTimelineFiles(kStory));
  // The count matches the three sets of the record document, although the two documents together
  // hold four different names.
  EXPECT_EQ(resources->resourceCount(), 3u);
  bm::ResourceRef<OverrideTimeline*> set = resources->findResource<OverrideTimeline*>(timelineSetId("record"));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->name, "record");
  EXPECT_EQ(set->path, "editor_timelines/record_timelines.json");
  EXPECT_EQ(set->flags.load(), uint32_t{bm::kResourceReady});
  EXPECT_EQ(set->refCount, 2);  // the cache and this test
  set.release();
  // The largest 64-bit value is passed as the age limit, after the test has dropped its own
  // reference, so what still holds the sets is the cache.
  resources->releaseUnusedSince(~uint64_t{0});
  EXPECT_EQ(resources->resourceCount(), 3u);
  // A second registration of the same name keeps the first JSON.
  bm::ResourceRef<OverrideTimeline*> again = resources->loadCombinedTimeline({"record", nlohmann::json::object()}, 0);
  ASSERT_TRUE(again);
  // The second registration offered an empty object, so finding "Timelines" proves the first
  // document is still in place.
  EXPECT_TRUE(again.payload()->timelines().contains("Timelines"));
}

TEST_F(TimelineFilesTest, RecordSetLoadsItsOwnersValuesAndPropertyFloats) {
  ASSERT_TRUE(manager.loadTimelineFiles(kStory));
  manager.loadTimelines("record", {});
  EXPECT_EQ(manager.getValue(kTimelineZoom, 0), 1.0f);
  manager.advanceTimelines(0, 0.5f);
  EXPECT_EQ(manager.getValue(kTimelineZoom, 0), 1.5f);
  EXPECT_NEAR((*manager.getCurrentValues(kTimelineGuiPos, 0))[0], 0.5f, 1e-6f);
  EXPECT_EQ((*manager.getPropertyFloats(kTimelineZoom, 0))[1], 0.5f);
}

// The Position definition turns the second keyframe into a row starting with 0.75, and the Anchor
// definition gives the property floats 0.5 and 0.25.
TEST_F(TimelineFilesTest, LegacySetLoadsWithItsDefinitions) {
  ASSERT_TRUE(manager.loadTimelineFiles(kStory));
  manager.loadTimelines("legacy", {});
  ASSERT_TRUE(manager.hasTimeline(kTimelineGuiPos, 0));
  const std::vector<AnimFloats> values = manager.getControlPointValues(kTimelineGuiPos, 0);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[1][0], 0.75f);
  EXPECT_EQ((*manager.getPropertyFloats(kTimelineGuiPos, 0))[1], 0.25f);
  manager.advanceTimelines(0, 0.5f);
  EXPECT_EQ(manager.getValue(kTimelineZoom, 0), 0.5f);
}

TEST_F(TimelineFilesTest, KeptTimelinesStayInheritedAndUnrefreshed) {
  ASSERT_TRUE(manager.loadTimelineFiles(kStory));
  manager.loadTimelines("record", {});
  // Moves the GuiPos sample to its last row, 0.9, a value that neither the start of this set nor
  // the legacy set (0.25 to 0.75) could give by a fresh evaluation at 0.
  manager.advanceTimelines(0, 1.0f);
  // Rewound without a refresh: a refresh now would move the sample to 0.1.
  manager.setProgress(kTimelineGuiPos, 0, 0.0f);
  // The legacy reader skips the kept name; the kept timeline keeps its sample.
  manager.loadTimelines("legacy", {"GuiPos"});
  EXPECT_NEAR((*manager.getCurrentValues(kTimelineGuiPos, 0))[0], 0.9f, 1e-6f);
  EXPECT_EQ(manager.getControlPointValues(kTimelineGuiPos, 0)[0][0], 0.1f);
  EXPECT_TRUE(manager.hasTimeline(kTimelineZoom, 0));
  EXPECT_EQ(manager.getValue(kTimelineZoom, 0), 0.0f);  // the new zoom is refreshed at its start
  // The record reader does not consult the names: the kept one answers first.
  manager.loadTimelines("record", {"GuiPos"});
  EXPECT_EQ(manager.getControlPointValues(kTimelineGuiPos, 0)[0][0], 0.1f);
}

// An unknown name returns before anything is cleared, so the old timelines stay. A known set whose
// "Timelines" is null still counts as a load: it clears the old ones and adds nothing.
TEST_F(TimelineFilesTest, UnknownOrEmptySetsLeaveOrClearAsTheyShould) {
  ASSERT_TRUE(manager.loadTimelineFiles(kStory));
  addPrevious();
  manager.loadTimelines("unknown", {});
  EXPECT_TRUE(manager.hasTimeline(kTimelineInertia, -1));
  manager.loadTimelines("empty", {});
  EXPECT_FALSE(manager.hasTimeline(kTimelineInertia, -1));
}

// Control point definitions are a precondition for the whole load. When they are absent,
// unparsable or of the wrong shape, loadTimelineFiles() returns false, no set is cached, and later
// loads by name leave the present timelines alone.
TEST_F(TimelineFilesTest, MissingOrBrokenControlPointDefinitionsLoadNothing) {
  for (const char* defs : {"", "{not json", R"({"Position": ["x"]})"}) {
    TimelineManager fresh;
    ASSERT_TRUE(fresh.init());
    // The first case stands for an absent file, so the file is removed here instead of being
    // written with no text.
    if (*defs == '\0') {
      remove(kControlPointDefsFile);
    } else {
      write(kControlPointDefsFile, defs);
    }
    EXPECT_FALSE(fresh.loadTimelineFiles(kStory)) << defs;
    test::addTimeline(fresh, kTimelineInertia, -1, {{0.0f, 0.5f}});
    for (const char* set : {"both", "record", "legacy"}) {
      fresh.loadTimelines(set, {});
      EXPECT_TRUE(fresh.hasTimeline(kTimelineInertia, -1)) << defs << " " << set;
    }
    EXPECT_EQ(resources->resourceCount(), 0u);
    fresh.shutdown();
  }
}

// A fault in one timeline file costs only the sets of that file, and loadTimelineFiles() still
// returns true. Broken animation property definitions cost neither test set, since "legacy" still
// loads its GuiPos.
TEST_F(TimelineFilesTest, MalformedFileIsSkippedWhileTheOthersLoad) {
  struct Case {
    const char* file;
    const char* text;
    bool recordSets;   // "record" loads
    bool legacySets;   // "legacy" loads
  };
  const Case cases[] = {
      {kRecordTimelinesFile, "{\"record\": ", false, true},
      {kRecordTimelinesFile, R"({"record": {"Timelines": [[{"animName": "Zoom", "index": "2"}]]}})", false, true},
      {kRecordTimelinesFile, R"({"record": [1]})", false, true},
      {kRecordTimelinesFile, "[1, 2]", false, true},
      {kRecordTimelinesFile, "null", false, true},
      {kLegacyTimelinesFile, "{\"legacy\": ", true, false},
      {kLegacyTimelinesFile, R"({"legacy": {"Timeline Info": [{"Length": 24}], "Timelines": [[]]}})", true, false},
      {kLegacyTimelinesFile, "\"text\"", true, false},
      {kAnimationPropertyDefsFile, "{\"Anchor\": 3}", true, true},
      {kAnimationPropertyDefsFile, "", true, true},
  };
  for (const Case& testCase : cases) {
    // Restores the valid files first, so that each case differs from them in one file and the
    // damage of the case before is gone.
    writeAll();
    write(testCase.file, testCase.text);
    // Empties the cache between cases. A name already registered keeps its first JSON, so without
    // this a set from an earlier case would hide the file just written.
    resources->reset();
    TimelineManager fresh;
    ASSERT_TRUE(fresh.init());
    EXPECT_TRUE(fresh.loadTimelineFiles(kStory)) << testCase.text;
    fresh.loadTimelines("record", {});
    EXPECT_EQ(fresh.hasTimeline(kTimelineZoom, 0), testCase.recordSets) << testCase.text;
    // "record" and "legacy" both hold a GuiPos for owner 0, and a set that is not found clears
    // nothing. Without this clear, the record one would still be there and a failed legacy load
    // would look like a success.
    fresh.clearTimelines({});
    fresh.loadTimelines("legacy", {});
    EXPECT_EQ(fresh.hasTimeline(kTimelineGuiPos, 0), testCase.legacySets) << testCase.text;
    fresh.shutdown();
  }
}

}  // namespace
}  // namespace fv
