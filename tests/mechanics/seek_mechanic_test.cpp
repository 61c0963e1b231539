// The piano: key presses seek and step the video, releases return it to the
// rest frame, the melody is followed press by press and the script is told.
#include "mechanics/seek_mechanic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/component_mask.h"
#include "engine/world.h"
#include "framework/event_manager.h"
#include "framework/hash_id.h"
#include "framework/input_state.h"
#include "mechanics/fake_video_player.h"

namespace fv {
namespace {

// Drives a PianoSeekMechanic through a World, an event manager and a fake clip, then reads the
// outcome from the mechanic's fields, the entities' state bits and the posted events. Input goes
// in through pick, which marks a key region and sets the shared mouse button; nothing reacts until
// update runs, and press and release bundle the two. Region ids and piano keys are separate
// numberings: tests press ids, while expectedKeys and remainingKeys hold keys, so pressing id 11
// plays key 6.
constexpr float kStep = 1.0f / 60.0f;

struct PostedEvent {
  bm::EventId id = 0;
  std::string text;
  size_t argumentCount = 0;
  int32_t second = -1;
};

class EventLog : public bm::EventResponder {
 public:
  // Flattens the arguments into a PostedEvent, so tests can check them after the call that posted
  // them has returned.
  void onEvent(bm::EventId id, const bm::EventArgs& args) override {
    events.push_back({id, args.textAt(0), args.size(), args.intAt(1)});
  }
  std::vector<std::string> progressActions() const {
    std::vector<std::string> out;
    for (const PostedEvent& event : events) {
      if (event.id == bm::hashId("progressAction")) out.push_back(event.text);
    }
    return out;
  }
  std::vector<PostedEvent> events;
};

class PianoTest : public ::testing::Test {
 protected:
  // The event manager exists before the piano is made, and the log is subscribed before any
  // update, so no post is missed.
  void SetUp() override {
    events = bm::createEventManager();
    events->subscribe(bm::hashId("progressAction"), &log);
    events->subscribe(bm::hashId("playAudioClip"), &log);
    world.init(64);
    owner = world.createEntity();
    world.masks[owner] = kCmpClip;
    world.clips[owner] = clip.reference();
    // One key region per id 1..13.
    for (int32_t id = 1; id <= 13; ++id) {
      const uint64_t region = world.createEntity();
      world.masks[region] = kCmpSpanOwner | kCmpHoverScaled | kCmpChoiceOwner;
      world.ids[region] = id;
      // Pushed in id order, so the region of id n is regions[n - 1]; pick and the hint test index
      // by this.
      regions.push_back(region);
    }
    setButton(false);
    vesk::SeekMechanicDesc desc;
    desc.expectedKeys = {6, 8, 11, 8};
    // The cast is unchecked: it holds only while create returns a piano for this desc.
    piano.reset(static_cast<PianoSeekMechanic*>(SeekMechanic::create(desc)));
  }
  // The piano goes first, while the world and event manager it was used with still exist. The
  // button lives in shared input state, so it is let go here to keep a held key out of the next
  // test.
  void TearDown() override {
    piano.reset();
    world.reset();
    setButton(false);
    bm::destroyEventManager();
  }

  static void setButton(bool held) { bm::inputState().mouseButtons[bm::kButtonLeft] = held ? 1 : 0; }
  // The pointer picks the region of id (0: none) with the button held or not.
  void pick(int32_t id, bool held) {
    // Clearing every region first leaves at most one picked. Widening the flag to 64 bits before
    // inverting it keeps the other state bits. An id above 13 would index past regions.
    for (uint64_t region : regions) world.states[region] &= ~uint64_t{kEntityPicked};
    if (id > 0) world.states[regions[static_cast<size_t>(id - 1)]] |= kEntityPicked;
    setButton(held);
  }
  void update(float dt = kStep) { piano->update(dt, owner, world); }
  void press(int32_t id) {
    pick(id, true);
    update();
  }
  void release() {
    pick(0, false);
    update();
  }

  bm::EventManager* events = nullptr;
  EventLog log;
  World world;
  test::FakeClipResource clip;
  uint64_t owner = 0;
  std::vector<uint64_t> regions;
  std::unique_ptr<PianoSeekMechanic> piano;
};

TEST(PianoKeys, RegionIdsNameKeysOnlyFromOneToThirteen) {
  // Indexed by region id; the entries for 0 and 14 cover the ids just outside the valid range.
  const int32_t expected[] = {-1, 2, 12, 10, 8, 7, 5, 3, 1, 0, 4, 6, 9, 11, -1};
  for (int32_t id = 0; id <= 14; ++id) EXPECT_EQ(pianoKeyOfId(id), expected[id]) << id;
  EXPECT_EQ(pianoKeyOfId(-3), -1);
}

TEST_F(PianoTest, InitHoldsTheThirteenKeysAndTheMelody) {
  ASSERT_EQ(piano->keys.size(), 13u);
  EXPECT_EQ(piano->keys[0].name, "s020_1037_d_l0_press_top_c");
  EXPECT_EQ(piano->keys[5].firstFrame, 55);
  EXPECT_EQ(piano->keys[5].lastFrame, 59);
  EXPECT_EQ(piano->keys[12].lastFrame, 124);
  EXPECT_EQ(piano->remainingKeys, (std::vector<int32_t> {6, 8, 11, 8}));
  EXPECT_FALSE(piano->complete);
}

TEST_F(PianoTest, KeySixStepsUpHoldsThenStepsBackToRest) {
  // Id 6 is key 5 (G), frames 55 to 59.
  std::vector<int32_t> frames;
  pick(6, true);
  // The first update jumps to frame 55, the next four add one frame each, and the last three stay
  // at 59 because the key is still held.
  for (int i = 0; i < 8; ++i) {
    update();
    frames.push_back(piano->currentFrame);
  }
  EXPECT_EQ(frames, (std::vector<int32_t> {55, 56, 57, 58, 59, 59, 59, 59}));
  frames.clear();
  pick(0, false);
  // Four updates walk back from 59 to 55, the fifth jumps to rest frame 0, and the remaining two
  // show that it stays there.
  for (int i = 0; i < 7; ++i) {
    update();
    frames.push_back(piano->currentFrame);
  }
  EXPECT_EQ(frames, (std::vector<int32_t> {58, 57, 56, 55, 0, 0, 0}));
  // The video is held paused at the frame before each step.
  EXPECT_TRUE(clip.player.paused);
  EXPECT_EQ(clip.player.soughtFrames.front(), 55);
  EXPECT_EQ(clip.player.soughtFrames.back(), 0);
}

TEST_F(PianoTest, HoldingAKeyPlaysItsNoteOnce) {
  // No release comes between these updates, so they count as a single press.
  for (int i = 0; i < 200; ++i) press(11);
  EXPECT_EQ(log.progressActions(), (std::vector<std::string> {"played_single_note"}));
  ASSERT_EQ(log.events.size(), 2u);
  EXPECT_EQ(log.events[1].id, bm::hashId("playAudioClip"));
  EXPECT_EQ(log.events[1].text, "s020_1019_d_l0_press_f_sharp");
  // The sound handler reads a start position as its second argument.
  EXPECT_EQ(log.events[1].argumentCount, 2u);
  EXPECT_EQ(log.events[1].second, 0);
}

TEST_F(PianoTest, PointerWithoutTheButtonClearsThePickAndRests) {
  press(6);
  // Unlike release, this leaves the region picked with the button up, so the cleared bit checked
  // below must come from update.
  pick(6, false);
  update();
  EXPECT_EQ(world.states[regions[5]] & kEntityPicked, 0u);
  EXPECT_EQ(piano->step, -1);
  // Still at the key's first frame: the release goes straight to rest.
  EXPECT_EQ(piano->currentFrame, 0);
  EXPECT_EQ(piano->targetFrame, 0);
}

struct MelodyCase {
  const char* name;
  std::vector<int32_t> ids;
  std::vector<int32_t> remaining;
  bool complete;
};

// A wrong key restores the whole melody and is then tried as its first note. For ids 11, 11 the
// second press finds key 8 expected, resets to 6, 8, 11, 8, and at once consumes the 6, leaving 8,
// 11, 8.
TEST_F(PianoTest, MelodyFollowsPressesInOrder) {
  const MelodyCase cases[] = {
      {"right melody", {11, 4, 13, 4}, {}, true},
      {"first two notes", {11, 4}, {11, 8}, false},
      {"wrong key resets", {11, 4, 9}, {6, 8, 11, 8}, false},
      {"wrong key then first note", {11, 4, 9, 11}, {8, 11, 8}, false},
      {"same key twice restarts on it", {11, 11}, {8, 11, 8}, false},
      {"second note first", {4}, {6, 8, 11, 8}, false},
  };
  for (const MelodyCase& melody : cases) {
    SCOPED_TRACE(melody.name);
    vesk::SeekMechanicDesc desc;
    desc.expectedKeys = {6, 8, 11, 8};
    piano.reset(static_cast<PianoSeekMechanic*>(SeekMechanic::create(desc)));
    for (int32_t id : melody.ids) {
      press(id);
      // Without this, pressing the same id twice in a row would be one held key, not two presses.
      release();
    }
    EXPECT_EQ(piano->remainingKeys, melody.remaining);
    EXPECT_EQ(piano->complete, melody.complete);
    EXPECT_EQ(piano->rightNotes, melody.complete);
  }
}

TEST_F(PianoTest, CompletionIsRepeatedOnEveryUpdateAfterOneSecond) {
  for (int32_t id : {11, 4, 13, 4}) {
    press(id);
    release();
  }
  ASSERT_TRUE(piano->complete);
  // Drops the events of the four presses, so only completion events are counted below.
  log.events.clear();
  // The completion timer started with the last press's update.
  int updates = 0;
  while (piano->completionTimer <= 1.0f) {
    update(0.25f);
    ++updates;
  }
  // Even the update that carries the timer past one second posts nothing; the pair of events
  // starts with the following one.
  EXPECT_TRUE(log.progressActions().empty());
  for (int i = 0; i < 3; ++i) update(0.25f);
  EXPECT_EQ(log.progressActions(), (std::vector<std::string> {"played_notes", "played_right_notes", "played_notes",
                                                              "played_right_notes", "played_notes",
                                                              "played_right_notes"}));
  EXPECT_GT(updates, 0);
}

TEST_F(PianoTest, OnlyTheNextKeysHintIsShown) {
  // One hint overlay under each key region.
  std::vector<uint64_t> hints;
  for (uint64_t region : regions) {
    const uint64_t hint = world.createEntity();
    world.masks[hint] = kCmpGuiOverlay;
    world.parents[hint] = region;
    // A nonzero start value, so the zero expected later shows that the mechanic wrote it.
    world.drawCallData[hint].values[17] = 0.5f;
    hints.push_back(hint);
  }
  update();
  // Key 6 is id 11.
  for (size_t i = 0; i < hints.size(); ++i) {
    // hints[i] hangs under the region of id i + 1, so index 10 is id 11.
    EXPECT_EQ((world.states[hints[i]] & kEntityHidden) == 0, i == 10) << i;
  }
  press(11);
  EXPECT_EQ(world.drawCallData[hints[0]].values[17], 0.0f);
  // Key 8 (id 4) is next.
  EXPECT_EQ(world.states[hints[3]] & kEntityHidden, 0u);
  EXPECT_NE(world.states[hints[10]] & kEntityHidden, 0u);
}

}  // namespace
}  // namespace fv
