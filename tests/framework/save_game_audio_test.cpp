// The sound events a save carries: captured on save, handed back on restore.
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/save_game_state.h"
#include "save_game_state_test_fixture.h"

namespace bm::test {
namespace {

using SaveGameAudioTest = SaveGameStateTest;

// Builds a save that holds only audio events, each with its own name, id and position, so a
// shifted or swapped record shows up: index 0 gives id 100 at -1000, index 4 gives 104 at 0.
json eventsDocument(size_t count) {
  json events = json::array();
  for (size_t index = 0; index < count; ++index) {
    // The cast comes before the subtraction because an unsigned index would wrap at 0 instead of
    // giving -1000.
    events.push_back({{"name", "Play_Event_" + std::to_string(index)},
                      {"playingID", 100 + index},
                      {"sourcePosition", static_cast<int64_t>(index) * 250 - 1000}});
  }
  return json {{"audioEvents", events}};
}

// Records past the limit are dropped from the end: indices 0 to 31 come back in order, 32 to 39 do
// not.
TEST_F(SaveGameAudioTest, FortySavedEventsRestoreAsTheFirstThirtyTwo) {
  startWithFiles(eventsDocument(40).dump(), std::nullopt);
  state.restoreAudioEvents();
  ASSERT_EQ(audio.restoreCalls, 1);
  ASSERT_EQ(audio.restored.size(), 32u);
  for (size_t index = 0; index < audio.restored.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_STREQ(audio.restored[index].name, ("Play_Event_" + std::to_string(index)).c_str());
    EXPECT_EQ(audio.restored[index].playingId, 100 + index);
    EXPECT_EQ(audio.restored[index].positionMs, static_cast<int32_t>(index) * 250 - 1000);
  }
}

// A present but empty list still makes one restore call, unlike a save without the key.
TEST_F(SaveGameAudioTest, EmptyArrayHandsOverNoRecords) {
  startWithFiles(R"({"audioEvents":[]})", std::nullopt);
  state.restoreAudioEvents();
  EXPECT_EQ(audio.restoreCalls, 1);
  EXPECT_TRUE(audio.restored.empty());
}

TEST_F(SaveGameAudioTest, WithoutAudioEventsNothingIsRestored) {
  startWithFiles(R"({"scene":2})", std::nullopt);
  state.restoreAudioEvents();
  EXPECT_EQ(audio.restoreCalls, 0);
}

TEST_F(SaveGameAudioTest, LongNamesKeepTheirFirst127Bytes) {
  const std::string longName(200, 'n');
  startWithFiles(json {{"audioEvents", {{{"name", longName}, {"playingID", 1}, {"sourcePosition", 2}}}}}.dump(),
                 std::nullopt);
  state.restoreAudioEvents();
  ASSERT_EQ(audio.restored.size(), 1u);
  // strlen stops at 127 only if a terminator follows the cut name.
  EXPECT_EQ(std::strlen(audio.restored[0].name), 127u);
  EXPECT_EQ(std::string(audio.restored[0].name), longName.substr(0, 127));
}

TEST_F(SaveGameAudioTest, SaveThenRestore_GivesBackTheCapturedRecords) {
  startWithFiles(std::nullopt, std::nullopt);
  audio.captured = {audioEvent("Play_Global_Ambience", 11, 0), audioEvent("Play_Global_Music", 12, 90500),
                    audioEvent("Play_Clip_Harbour", 13, -2000)};
  // A story node is needed here, since saveProgress writes nothing on "notStarted" or a menu node.
  story.lastFunction = "node_harbour";
  state.saveProgress(2);
  state.restoreAudioEvents();
  // Fatal on a mismatch, because the loop indexes three records.
  ASSERT_EQ(audio.restored.size(), 3u);
  for (size_t index = 0; index < 3; ++index) {
    EXPECT_STREQ(audio.restored[index].name, audio.captured[index].name);
    EXPECT_EQ(audio.restored[index].playingId, audio.captured[index].playingId);
    EXPECT_EQ(audio.restored[index].positionMs, audio.captured[index].positionMs);
  }
}

TEST_F(SaveGameAudioTest, ACaptureOfMoreThan32KeepsThirtyTwo) {
  startWithFiles(std::nullopt, std::nullopt);
  for (int index = 0; index < 40; ++index) audio.captured.push_back(audioEvent("e" + std::to_string(index), 1, 0));
  story.lastFunction = "node_harbour";
  state.saveProgress(2);
  // The file is written by a job, so it can be read only once that is done.
  saves->waitUntilIdle(kJobWaitLimitMs);
  // Counted in the file, since restoring also cuts to 32 and would hide an overlong save.
  EXPECT_EQ(mainFileDocument()["audioEvents"].size(), 32u);
}

}  // namespace
}  // namespace bm::test
