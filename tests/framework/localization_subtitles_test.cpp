/*
 * Checks how played clips become the subtitle lines on screen. A clipPlayed event starts a track
 * or rewinds the one it has, and clipEnded removes it. Each update moves the clip tracks on by the
 * frame time, gathers the lines that are due and drops tracks whose time is past their last stop.
 * A track tied to a script timer takes its time from that timer and ignores the frame time. The
 * tests read and change the manager's track list directly, and the last two work on a bare list
 * without a manager.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/localization_test_fixture.h"
#include "framework/subtitles.h"

namespace bm {
namespace {

using Lines = std::vector<std::string>;

// Loads the subtitle fixture before each test and gives access to the manager's live tracks, so a
// test can set a time exactly and need not add up frames.
class SubtitleTest : public test::LocalizationTest {
 protected:
  void SetUp() override {
    LocalizationTest::SetUp();
    ASSERT_TRUE(m_localization->init());
    writeDataFile("subs.xml", test::fixtureText("localization_subtitles.xml"));
    m_localization->load("subs");
    m_localization->shutdown();  // waits for the load
  }
  // Goes through the event system, as a real clip would. The track is in the list as soon as post
  // returns, so the tests check it without an update in between.
  void playClip(const char* clip, int32_t startMs = 0) { m_events->post(hashId("clipPlayed"), {clip, startMs}); }
  SubtitleTracks& tracks() { return m_localization->getSubtitleTracks(); }
  // Puts the only track at timeMs and runs one update that does not advance it.
  const Lines& shownAt(int64_t timeMs) {
    // The carried fraction is cleared along with the time, or a remainder from earlier updates
    // could push the track past the boundary being tested. The returned reference is to the
    // manager's own list, which the next update changes.
    tracks().at(0).timeMs = timeMs;
    tracks().at(0).carriedMs = 0.0;
    m_localization->updateSubtitles(0.0f);
    return m_localization->getShownSubtitles();
  }
};

TEST_F(SubtitleTest, ALineShowsFromItsStartUpToButNotIncludingItsStop) {
  playClip("clip_one");
  ASSERT_EQ(tracks().size(), 1u);
  struct Case {
    int64_t timeMs;
    Lines shown;
  };
  // The first line runs from 1000 to 2500: it shows at 2499 and is gone at 2500. One track serves
  // all the cases, so it must still exist at 5000, where nothing is shown any more.
  const Case cases[] = {
      {0, {}},
      {999, {}},
      {1000, {"Two linesjoined"}},  // the line feed is gone
      {1999, {"Two linesjoined"}},
      {2000, {"Two linesjoined", "Shared line"}},
      {2499, {"Two linesjoined", "Shared line"}},
      {2500, {"Shared line"}},
      {3000, {"Last line"}},
      {4999, {"Last line"}},
      {5000, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(shownAt(c.timeMs), c.shown) << c.timeMs;
  EXPECT_EQ(tracks().size(), 1u);
}

TEST_F(SubtitleTest, ATrackEndsOnlyOnceItsTimeIsPastTheLastStop) {
  playClip("clip_one");
  // At 5000 the last line is already hidden but the track remains, since its time has only reached
  // the stop; one millisecond more removes it.
  EXPECT_EQ(shownAt(5000), Lines{});
  EXPECT_EQ(tracks().size(), 1u);
  shownAt(5001);
  EXPECT_TRUE(tracks().empty());
}

TEST_F(SubtitleTest, TwoClipsInOneFrameGiveTwoTracksAndEachDueTextOnce) {
  playClip("clip_one");
  playClip("clip_two");
  ASSERT_EQ(tracks().size(), 2u);
  // At 2500 ms clip_one's first line has just ended and "Shared line" is due in both clips, yet it
  // must appear once. The multiset below ignores the order but would still reveal a duplicate.
  m_localization->updateSubtitles(2.5f);
  const Lines& shown = m_localization->getShownSubtitles();
  EXPECT_EQ(std::multiset<std::string>(shown.begin(), shown.end()),
            (std::multiset<std::string>{"Other clip", "Shared line"}));
  m_localization->updateSubtitles(0.0f);
  EXPECT_EQ(m_localization->getShownSubtitles().size(), 2u) << "lines are gathered afresh every frame";
}

TEST_F(SubtitleTest, PlayingTheClipAgainRewindsItsTrackInsteadOfAddingOne) {
  playClip("clip_one");
  m_localization->updateSubtitles(3.5f);
  EXPECT_EQ(m_localization->getShownSubtitles(), Lines{"Last line"});
  playClip("clip_one");
  ASSERT_EQ(tracks().size(), 1u);
  EXPECT_EQ(tracks()[0].timeMs, 0);
  // From the rewound start this gives 1200 ms, where only the first line is due. Without the
  // rewind the track would be at 4700 ms and still show "Last line".
  m_localization->updateSubtitles(1.2f);
  EXPECT_EQ(m_localization->getShownSubtitles(), Lines{"Two linesjoined"});
}

TEST_F(SubtitleTest, ClipsWithoutLinesInTheTextLanguageStartNoTrack) {
  playClip("no_such_clip");
  EXPECT_TRUE(tracks().empty());
  // The text language decides which lines a clip finds: clip_two has English lines only and starts
  // nothing, while clip_one shows its French line.
  m_localization->setTextLanguage(13);
  playClip("clip_two");  // English only
  EXPECT_TRUE(tracks().empty());
  playClip("clip_one");
  m_localization->updateSubtitles(1.0f);
  EXPECT_EQ(m_localization->getShownSubtitles(), Lines{"Deux lignes"});
}

TEST_F(SubtitleTest, FrameStepsKeepTheFractionOfAMillisecond) {
  playClip("clip_one");
  // A frame lasts about 16.67 ms. Dropping the fraction each time would give 60 times 16, or 960
  // ms, and the line that starts at 1000 would not be shown yet.
  for (int frame = 0; frame < 60; ++frame) m_localization->updateSubtitles(1.0f / 60.0f);
  EXPECT_EQ(tracks().at(0).timeMs, 1000);
  EXPECT_EQ(m_localization->getShownSubtitles(), Lines{"Two linesjoined"});
  for (int frame = 0; frame < 3 * 60; ++frame) m_localization->updateSubtitles(1.0f / 60.0f);
  EXPECT_EQ(tracks().at(0).timeMs, 4000);
}

TEST_F(SubtitleTest, AStoppedTimerDrivenTrackShowsNothingAndStays) {
  // No clip is playing, so this call has to create the track itself, stopped until its timer
  // starts it.
  m_localization->setSubtitleSyncTimer(hashId("timer_line"), "door_timer");
  ASSERT_EQ(tracks().size(), 1u);
  EXPECT_TRUE(tracks()[0].timerDriven);
  EXPECT_FALSE(tracks()[0].timerRunning);
  EXPECT_EQ(tracks()[0].timerName, "door_timer");
  tracks()[0].timeMs = 500;
  // Fifty seconds of frame time in total would carry the track past its end if a stopped track
  // advanced at all.
  for (int frame = 0; frame < 5; ++frame) m_localization->updateSubtitles(10.0f);
  EXPECT_TRUE(m_localization->getShownSubtitles().empty());
  ASSERT_EQ(tracks().size(), 1u);
  EXPECT_EQ(tracks()[0].timeMs, 500);
}

TEST_F(SubtitleTest, ARunningTimerDrivenTrackTakesItsTimeFromTheTimerAndEnds) {
  m_localization->setSubtitleSyncTimer(hashId("timer_line"), "door_timer");
  // Running state and time are set by hand here, in place of the step that copies them from the
  // script timers.
  tracks()[0].timerRunning = true;
  tracks()[0].timeMs = 1500;
  m_localization->updateSubtitles(10.0f);  // the frame time does not move it
  EXPECT_EQ(m_localization->getShownSubtitles(), Lines{"Timed line 2"});
  EXPECT_EQ(tracks()[0].timeMs, 1500);
  // Being driven by a timer does not keep a track alive: once its time is past the last stop, the
  // next update removes it.
  tracks()[0].timeMs = 2001;
  m_localization->updateSubtitles(0.0f);
  EXPECT_TRUE(tracks().empty());
}

TEST_F(SubtitleTest, SyncTimerTurnsAClipTrackIntoATimerDrivenOneAndIgnoresKeyZero) {
  playClip("clip_one", 700);
  m_localization->setSubtitleSyncTimer(0, "ignored");
  ASSERT_EQ(tracks().size(), 1u);
  EXPECT_FALSE(tracks()[0].timerDriven);
  // The existing track is converted and no second one is added, so it keeps the 700 ms it had
  // reached.
  m_localization->setSubtitleSyncTimer(hashId("clip_one"), "scene_timer");
  ASSERT_EQ(tracks().size(), 1u);
  EXPECT_TRUE(tracks()[0].timerDriven);
  EXPECT_EQ(tracks()[0].timerName, "scene_timer");
  EXPECT_EQ(tracks()[0].timeMs, 700);
  playClip("clip_one", 0);  // a rewind keeps the timer fields
  EXPECT_TRUE(tracks()[0].timerDriven);
  EXPECT_EQ(tracks()[0].timeMs, 0);
}

TEST_F(SubtitleTest, AnEndedClipTakesItsLinesWithItWhateverTimeItsTrackReached) {
  playClip("clip_one");
  playClip("clip_two");
  m_localization->setSubtitleSyncTimer(hashId("timer_line"), "door_timer");
  // A slow machine's capped frame steps leave the track well short of the
  // clip's own time when the clip is taken off.
  m_localization->updateSubtitles(1.2f);
  // The line of the clip started later is listed first.
  ASSERT_EQ(m_localization->getShownSubtitles(), (Lines{"Other clip", "Two linesjoined"}));

  // The event reports 4000 ms while the track stands at 1200. The track is removed all the same,
  // because waiting for its own time to run out would leave lines of a finished clip on screen.
  m_events->post(hashId("clipEnded"), {"clip_one", uint32_t{4000}});
  m_localization->updateSubtitles(0.0f);
  EXPECT_EQ(m_localization->getShownSubtitles(), Lines{"Other clip"});
  m_localization->updateSubtitles(1.0f);  // 2.2 s: only the running clip's lines
  EXPECT_EQ(m_localization->getShownSubtitles(), (Lines{"Other clip", "Shared line"}));

  // An ended clip without a track, and a script-timed line of the same name,
  // are left alone.
  m_events->post(hashId("clipEnded"), {"no_such_clip", 0});
  m_events->post(hashId("clipEnded"), {"timer_line", 0});
  // The remaining keys are compared in order: clip_two and the timer-driven track stay, although
  // clipEnded was also posted with the latter's name.
  std::vector<uint32_t> keys;
  for (const SubtitleSyncTimer& track : tracks()) keys.push_back(track.key);
  EXPECT_EQ(keys, (std::vector<uint32_t>{hashId("clip_two"), hashId("timer_line")}));
}

TEST_F(SubtitleTest, ClearingTracksDropsThemAll) {
  playClip("clip_one");
  playClip("clip_two");
  m_localization->clearSubtitleTracks();
  EXPECT_TRUE(tracks().empty());
}

TEST_F(SubtitleTest, FirstSubtitleStartUsesTheKeyOrTheCurrentSubsection) {
  EXPECT_EQ(m_localization->getFirstSubtitleStart(hashId("clip_one")), 1000);
  // A start of 0 is a real result, which is why a missing clip is reported as -1.
  EXPECT_EQ(m_localization->getFirstSubtitleStart(hashId("clip_two")), 0);
  EXPECT_EQ(m_localization->getFirstSubtitleStart(hashId("no_such_clip")), -1);
  // Key 0 stands for the current subsection. None has been named yet, so there is nothing to find
  // until setSubsectionName is called below.
  EXPECT_EQ(m_localization->getFirstSubtitleStart(0), -1);
  m_localization->setSubsectionName("clip_one");
  EXPECT_EQ(m_localization->getFirstSubtitleStart(0), 1000);
}

TEST_F(SubtitleTest, UpdatesWriteTheSubtitlesSettingOnlyWhenTheSwitchChanged) {
  m_config->setSettingString("settings/subtitles", "stale");
  m_localization->updateSubtitles(0.0f);  // the first call only notes the value
  EXPECT_EQ(setting("settings/subtitles"), "stale");
  m_localization->setSubtitlesEnabled(true);
  // Overwritten after the switch was changed, so the "on" found below must have been written by
  // the update and not by the setter.
  m_config->setSettingString("settings/subtitles", "stale");
  m_localization->updateSubtitles(0.0f);
  EXPECT_EQ(setting("settings/subtitles"), "on");
  m_config->setSettingString("settings/subtitles", "stale");
  // The switch has not changed since the last update, so the setting is left alone even though it
  // disagrees.
  m_localization->updateSubtitles(0.0f);
  EXPECT_EQ(setting("settings/subtitles"), "stale");
}

// Script timers as the script manager would report them.
struct FakeTimers : ScriptTimerSource {
  bool hasTimer(const std::string& name) const override { return values.contains(name); }
  // Throws for an unknown name, so the code under test has to ask hasTimer first; the track tied
  // to "missing" would otherwise make the test fail.
  float getTimerValue(const std::string& name) const override { return values.at(name); }
  std::map<std::string, float> values;
};

TEST(SubtitleTimerSync, TimerValuesBecomeTrackTimesAndATimerAtTheTrackTimeStartsIt) {
  SubtitleTracks tracks;
  // The three tracks are checked by position below: 0 has a timer, 1 names a timer that does not
  // exist, and 2 belongs to a clip.
  syncTrackToTimer(tracks, hashId("line_a"), "a");
  syncTrackToTimer(tracks, hashId("line_b"), "missing");
  startClipTrack(tracks, hashId("clip"), 300);
  FakeTimers timers;
  timers.values = {{"a", 0.0f}};

  syncTimerDrivenTracks(tracks, timers);
  EXPECT_TRUE(tracks[0].timerRunning);  // the timer is at the track's time
  EXPECT_EQ(tracks[0].timeMs, 0);
  EXPECT_FALSE(tracks[1].timerRunning);  // no such timer: left alone
  EXPECT_EQ(tracks[2].timeMs, 300);      // not timer-driven

  // Timer values are seconds and track times whole milliseconds, so 1.2345 becomes 1234. A
  // negative value is held at 0, as the last check shows.
  timers.values["a"] = 1.2345f;
  syncTimerDrivenTracks(tracks, timers);
  EXPECT_EQ(tracks[0].timeMs, 1234);
  timers.values["a"] = -3.0f;
  syncTimerDrivenTracks(tracks, timers);
  EXPECT_EQ(tracks[0].timeMs, 0);
}

TEST(SubtitleTimerSync, ATimerAheadOfAStoppedTrackDoesNotStartIt) {
  SubtitleTracks tracks;
  syncTrackToTimer(tracks, hashId("line_a"), "a");
  FakeTimers timers;
  timers.values = {{"a", 2.0f}};
  // The timer is at 2000 ms and the track at 0. The time is copied, but the track stays stopped,
  // so the comparison must use the track's time from before the copy; afterwards the two would be
  // equal and start it.
  syncTimerDrivenTracks(tracks, timers);
  EXPECT_FALSE(tracks[0].timerRunning);
  EXPECT_EQ(tracks[0].timeMs, 2000);
}

}  // namespace
}  // namespace bm
