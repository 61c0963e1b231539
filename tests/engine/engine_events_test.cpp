/*
 * Posts events by hashed name and checks what the engine makes of them: flags, the stored subtitle
 * start, the window matrix and the steps recorded by the spy. The fixture loads a subtitle file
 * before it starts the engine, so the subtitles are there when a clip event arrives. The
 * background test instead calls its spies' methods directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_spy.h"
#include "framework/localization_test_fixture.h"

namespace fv {
namespace {

class EngineEventsTest : public bm::test::LocalizationTest {
 protected:
  void SetUp() override {
    LocalizationTest::SetUp();
    ASSERT_TRUE(m_localization->init());
    writeDataFile("subs.xml", bm::test::fixtureText("localization_subtitles.xml"));
    m_localization->load("subs");
    m_localization->shutdown();  // waits for the load
    ASSERT_TRUE(engine.init());
  }
  void post(const char* name, std::initializer_list<bm::EventValue> args = {}) {
    m_events->post(bm::hashId(name), args);
  }

  test::EngineSpy engine;
};

// One engine takes all four steps, so their order matters: the value rises from 0 to 1000 and then
// stays there when clip_two offers 0 again or a clip has no subtitles.
TEST_F(EngineEventsTest, ClipPlayedKeepsTheLatestFirstSubtitleStart) {
  struct Step {
    const char* clip;
    int64_t latest;
  };
  // clip_one's subtitles start at 1000 ms, clip_two's at 0; the other has none.
  const Step steps[] = {{"clip_two", 0}, {"clip_one", 1000}, {"clip_two", 1000}, {"no_such_clip", 1000}};
  for (const Step& step : steps) {
    post("clipPlayed", {step.clip, 0});
    EXPECT_EQ(engine.latestSubtitleStart(), step.latest) << step.clip;
  }
}

TEST_F(EngineEventsTest, LanguagePauseAndResizeEventsReachTheirState) {
  post("audioLanguageChanged");
  EXPECT_TRUE(engine.hasFlags(kEngineAudioLanguageChanged));
  post("textLanguageChanged");
  EXPECT_TRUE(engine.hasFlags(kEngineTextLanguageChanged));

  post("pause");
  EXPECT_TRUE(engine.hasFlags(kEnginePaused));
  post("unpause");
  EXPECT_FALSE(engine.hasFlags(kEnginePaused));
  // The whole list is compared, so the language events before it must not have recorded a step.
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"setClipsPaused(true)", "setClipsPaused(false)"}));

  // Without a window the client area is 1280 x 720.
  engine.setVideoSizeForTests(1920, 1080);
  // The event brings the matrix in line with the size set above: 1920 / 1280 = 1.5.
  post("windowResize");
  EXPECT_FLOAT_EQ(engine.windowToVideoMatrix().m[0], 1.5f);
}

TEST_F(EngineEventsTest, BackgroundPausesOnlyARunningStoryAndLeavingDoesNotResume) {
  struct Case {
    const char* label;
    const char* node;
    bool alreadyPaused;
    bool pauses;
  };
  const Case cases[] = {
      {"story playing", "node_intro", false, true},
      {"story already paused", "node_intro", true, false},
      {"menu node", "node_88f390", false, false},
  };
  for (const Case& c : cases) {
    // Each row needs its own spy, since flags and recorded calls would pile up across rows.
    test::EngineSpy spy;
    spy.currentNode = c.node;
    if (c.alreadyPaused) spy.setFlags(kEnginePaused);
    spy.enterBackground();
    EXPECT_TRUE(spy.hasFlags(kEngineInBackground)) << c.label;
    EXPECT_EQ(spy.calls.size(), c.pauses ? 1u : 0u) << c.label;
    // A pause raises the pause menu's open request for the next update.
    spy.update(0.0f);
    // The update records many steps, so the call is searched for rather than counted.
    const bool opened = std::find(spy.calls.begin(), spy.calls.end(), "setPauseMenu(open)") != spy.calls.end();
    EXPECT_EQ(opened, c.pauses) << c.label;

    spy.leaveBackground();
    EXPECT_FALSE(spy.hasFlags(kEngineInBackground)) << c.label;
    EXPECT_EQ(spy.hasFlags(kEnginePaused), c.pauses || c.alreadyPaused) << c.label;
  }
}

}  // namespace
}  // namespace fv
