#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/clip_resource.h"
#include "framework/event_manager.h"
#include "overlay_test_support.h"
#include "support/inert_video_player.h"
#include "platform/steam/steam_client.h"
#include "scripting/lua_state.h"
#include "services/game_center_manager.h"

namespace fv::testing {
namespace {

constexpr uint64_t kCodaLabelMask = kCmpLabel | kCmpText | kCmpTransform;

struct EventLog : bm::EventResponder {
  std::vector<std::string> sounds;
  std::vector<nlohmann::json> analytics;
  void onEvent(bm::EventId id, const bm::EventArgs& args) override {
    if (id == bm::hashId("wwiseEvent")) sounds.emplace_back(args.textAt(0));
    if (id == bm::hashId("analyticsEvent") && args.jsonAt(2) != nullptr)
      analytics.push_back({args.textAt(0), args.textAt(1), *args.jsonAt(2)});
  }
};

class CodaTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    m_events = bm::createEventManager();
    for (const char* name : {"wwiseEvent", "analyticsEvent"}) m_events->subscribe(bm::hashId(name), &log);
    // The coda's menu: a container and three labels.
    cacheMenu("coda_screen_0.json", nlohmann::json::array({entity(kCmpTransform, 0), entity(kCodaLabelMask, 1),
                                                           entity(kCodaLabelMask, 1), entity(kCodaLabelMask, 1)}));
    storyEntity(kCmpClip);
    engine.currentNode = "node_Interaction_S01_35b5b7";  // its coda has no credits
  }
  void TearDown() override {
    bm::destroyEventManager();
    OverlayTest::TearDown();
  }

  std::vector<uint64_t> codaLabels() {
    std::vector<uint64_t> labels;
    World& world = engine.storyWorld();
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      if (world.isAllocated(index) && (world.masks[index] & kCmpLabel) != 0) labels.push_back(index);
    }
    return labels;
  }
  // Runs the coda up to the clock value (steps of 0.25 s add up exactly).
  void runUntil(float clock) {
    while (m_clock < clock) {
      engine.updateCoda(0.25f);
      m_clock += 0.25f;
    }
  }

  bm::EventManager* m_events = nullptr;
  EventLog log;
  float m_clock = 0.0f;
};

TEST_F(CodaTest, ThreeLabelsFadeInTwoSecondsApartThenTheStoryReturnsAndTheCodaEnds) {
  engine.setFlags(kEngineCodaToShow);
  engine.updateCoda(0.0f);
  EXPECT_TRUE(engine.hasFlags(kEngineCodaFade | kEnginePaused));
  EXPECT_FALSE(engine.hasFlags(kEngineCodaToShow));
  EXPECT_EQ(log.sounds, std::vector<std::string> {"CodaScreen"});
  const std::vector<uint64_t> labels = codaLabels();
  ASSERT_EQ(labels.size(), 3u);
  World& world = engine.storyWorld();
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(world.ids[labels[k]], static_cast<int32_t>(k + 1));
  const uint64_t codaBase = engine.firstActiveEntity();
  EXPECT_GT(codaBase, 0u);

  struct Moment {
    float clock;
    float alphas[3];
  };
  const Moment moments[] = {{1.0f, {0.5f, 0.0f, 0.0f}}, {3.0f, {1.0f, 0.5f, 0.0f}}, {5.0f, {1.0f, 1.0f, 0.5f}},
                            {7.0f, {1.0f, 1.0f, 1.0f}}};
  for (const Moment& moment : moments) {
    runUntil(moment.clock);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(world.drawIds[labels[k]], bm::hashId("coda_fade_in")) << moment.clock;
      EXPECT_FLOAT_EQ(world.drawCallData[labels[k]].values[23], moment.alphas[k]) << moment.clock << " label " << k;
      EXPECT_FLOAT_EQ(world.drawCallData[labels[k]].values[27], moment.alphas[k]);
    }
  }

  runUntil(9.0f);  // the labels fade out with the "gui" view from 8 s
  EXPECT_EQ(world.drawIds[labels[0]], bm::hashId("subtitle_font"));
  EXPECT_FLOAT_EQ(viewFloat(*findView("gui"), 16), 0.5f);
  EXPECT_EQ(engine.firstActiveEntity(), codaBase);
  EXPECT_TRUE(engine.hasFlags(kEnginePaused));

  runUntil(11.0f);  // from 10 s the story's picture returns under the fading coda
  EXPECT_EQ(engine.firstActiveEntity(), 0u);
  EXPECT_FALSE(engine.hasFlags(kEnginePaused));
  EXPECT_FLOAT_EQ(viewFloat(*findView("coda_fade"), 16), 0.5f);
  EXPECT_FLOAT_EQ(viewFloat(*findView("coda_fade"), 19), 1.0f);
  EXPECT_TRUE(findView("clips")->enabled);
  for (const uint64_t label : labels) EXPECT_NE(world.states[label] & kEntityHidden, 0u);
  EXPECT_TRUE(engine.hasFlags(kEngineCodaFade));

  runUntil(12.0f);
  EXPECT_FALSE(engine.hasFlags(kEngineCodaFade));
  EXPECT_FALSE(engine.hasFlags(kEngineCreditsShown));
  EXPECT_TRUE(engine.shownMenus().empty());
  EXPECT_TRUE(codaLabels().empty());
  EXPECT_EQ(log.sounds, std::vector<std::string> {"CodaScreen"});
}

// The node's resources go missing while its coda runs: the overlay holds the
// picture and the story. A coda ending under it leaves the story held, so that
// nothing of it (the credits' exit prompt) takes clicks before the node is ready.
TEST_F(CodaTest, ACodaEndingWhileTheNodeWaitsLeavesTheStoryHeldUnderTheOverlay) {
  engine.setFlags(kEngineCodaToShow);
  engine.updateCoda(0.0f);
  ASSERT_TRUE(engine.hasFlags(kEngineCodaFade));
  runUntil(4.0f);
  engine.setMenuOverlay(true);
  runUntil(12.25f);  // three labels: the coda ends at 12 s
  EXPECT_FALSE(engine.hasFlags(kEngineCodaFade));
  EXPECT_NE(engine.firstActiveEntity(), 0u);
  engine.setMenuOverlay(false);  // the node is ready again
  EXPECT_EQ(engine.firstActiveEntity(), 0u);
}

// A clip resource outside any cache whose readiness the test sets.
struct CodaNodeClip : bm::TypedResource<Clip_t*> {
  bool create() override { return true; }
  void poll() override {}
};

// With on-demand content a node that waits 60 frames for its resources shows
// the loading menu in the overlay's place: at a few frames a second, about a
// coda's length. A coda that ends after those 60 frames leaves the story held
// until the node is ready, under the loading menu once the coda has gone.
TEST_F(CodaTest, ACodaEndingAfterALongWaitLeavesTheStoryHeldUnderTheLoadingMenuUntilTheNodeIsReady) {
  cacheMenu("odr_menu.json", nlohmann::json::array({entity(kCmpTransform, 0),
                                                    entity(kCmpLoadingIcon | kCmpTransform, 1)}));
  CodaNodeClip clip;
  clip.name = "e01/s001_0001.mp4";
  clip.refCount = 2;  // the test's and the world's
  clip.setFlags(bm::kResourceReady);
  engine.storyWorld().clips[storyEntity(kCmpClip | kCmpLayer | kCmpTransform)] = bm::ResourceRef<Clip_t*>(&clip);
  engine.setFlags(kEngineOnDemandContent);
  // The frame's order: the node's readiness, then the coda.
  const auto frame = [this] {
    engine.updateNodeReadiness(0.1f, false);
    engine.updateCoda(0.1f);
  };
  frame();
  ASSERT_TRUE(engine.hasFlags(kEngineNodeReady));
  engine.setFlags(kEngineCodaToShow);
  frame();
  ASSERT_TRUE(engine.hasFlags(kEngineCodaFade));
  for (int i = 0; i < 20; ++i) frame();

  clip.clearFlags(bm::kResourceReady);  // the node's clip goes missing two seconds in
  for (int i = 0; i < 200 && engine.hasFlags(kEngineCodaFade); ++i) frame();
  ASSERT_FALSE(engine.hasFlags(kEngineCodaFade)) << "the coda did not end within 20 s";
  ASSERT_GT(engine.nodeReadiness().waitedFrames, 60) << "the coda ended before the wait was long";

  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(engine.hasFlags(kEnginePaused)) << "the story plays on while its node is not ready";
    EXPECT_NE(engine.firstActiveEntity(), 0u) << "the story takes clicks while its node is not ready";
    frame();
  }
  EXPECT_TRUE(engine.hasFlags(kEngineLoadingMenuShown));
  bool iconShown = false;
  for (uint64_t index = engine.firstActiveEntity(); index < engine.storyWorld().highWater(); ++index)
    iconShown = iconShown || (engine.storyWorld().masks[index] & kCmpLoadingIcon) != 0;
  EXPECT_TRUE(iconShown) << "the loading menu went with the coda";

  clip.setFlags(bm::kResourceReady);
  frame();
  EXPECT_TRUE(engine.hasFlags(kEngineNodeReady));
  EXPECT_FALSE(engine.hasFlags(kEnginePaused));
  EXPECT_FALSE(engine.hasFlags(kEngineLoadingMenuShown));
  EXPECT_EQ(engine.firstActiveEntity(), 0u);
  engine.storyWorld().reset();  // before the clip goes
}

TEST_F(CodaTest, NoCodaWhileTheStoryIsStoppedOrForANodeWithoutOne) {
  engine.setFlags(kEngineCodaToShow | kEnginePaused);
  engine.updateCoda(0.1f);
  EXPECT_TRUE(engine.hasFlags(kEngineCodaToShow)) << "waits until the story runs";
  EXPECT_FALSE(engine.hasFlags(kEngineCodaFade));
  engine.clearFlags(kEnginePaused);
  engine.currentNode = "node_story";
  engine.updateCoda(0.1f);
  EXPECT_FALSE(engine.hasFlags(kEngineCodaToShow)) << "cleared although the node has no coda";
  EXPECT_FALSE(engine.hasFlags(kEngineCodaFade));
  EXPECT_TRUE(log.sounds.empty());
}

TEST_F(CodaTest, StoryLabelsBelowTheCodaKeepTheirNumbersAndDoNotStretchIt) {
  const uint64_t subtitle = storyEntity(kCmpLabel | kCmpAreaRegion | kCmpTransform);
  engine.storyWorld().ids[subtitle] = 7;
  engine.setFlags(kEngineCodaToShow);
  engine.updateCoda(0.0f);
  EXPECT_EQ(engine.storyWorld().ids[subtitle], 7);
  runUntil(12.0f);
  EXPECT_FALSE(engine.hasFlags(kEngineCodaFade)) << "three labels: 12 s";
}

TEST_F(CodaTest, ACodaWithCreditsUnlocksTheEarnedAchievementsThenShowsTheCredits) {
  std::ofstream(m_folder / "steam.json")
      << R"({"app_id": 1, "logged_on": true, "achievements": [{"name": "T01"}, {"name": "T02"}]})";
  bm::initSteamworksFrom(m_folder / "steam.json", "");
  bm::GameCenterManagerSteam* gameCenter = bm::createGameCenterManager();
  ASSERT_TRUE(gameCenter->init());
  gameCenter->update(0.0f);  // the stats arrive
  createLuaState();
  ASSERT_EQ(luaL_dostring(getLuaState(), R"(
      vars = {CodaToShow = 1, ach_keeper_T01 = 1, ach_keeper_T02 = 0, trust = 2}
      trophies = {ach_keeper_T01 = 1, ach_keeper_T02 = 0})"),
            0);
  cacheMenu("coda_screen_1.json", nlohmann::json::array({entity(kCmpTransform, 0), entity(kCodaLabelMask, 1),
                                                         entity(kCodaLabelMask, 1), entity(kCodaLabelMask, 1)}));
  engine.currentNode = "node_a24c3e";

  engine.setFlags(kEngineCodaToShow);
  engine.updateCoda(0.0f);
  ASSERT_TRUE(engine.hasFlags(kEngineCodaFade));
  const uint64_t codaBase = engine.firstActiveEntity();
  runUntil(10.0f);  // the first poll of the achievements is answered at once
  EXPECT_EQ(engine.firstActiveEntity(), codaBase);
  EXPECT_TRUE(engine.overlayState().coda.achievementsReady);
  runUntil(10.25f);
  EXPECT_EQ(engine.firstActiveEntity(), 0u);
  runUntil(12.0f);
  EXPECT_FALSE(engine.hasFlags(kEngineCodaFade));
  EXPECT_TRUE(engine.hasFlags(kEngineCreditsShown));
  EXPECT_EQ(log.sounds, (std::vector<std::string> {"CodaScreen", "CreditsScreen"}));
  const nlohmann::json unlock = {"fv-achievements", "unlock", {"trophy-T01"}};
  EXPECT_NE(std::find(log.analytics.begin(), log.analytics.end(), unlock), log.analytics.end());
  bool achieved = false;
  EXPECT_TRUE(bm::steam::achievement("T01", achieved));
  EXPECT_TRUE(achieved);
  EXPECT_TRUE(bm::steam::achievement("T02", achieved));
  EXPECT_FALSE(achieved) << "a value of 0 never unlocks";

  closeLuaState();
  gameCenter->shutdown();
  bm::deleteGameCenterManager();
}

// The credits' clip: started, and showing the frame the test sets.
class CreditsPlayer final : public bm::testing::InertVideoPlayer {
 public:
  int32_t frame = 0;
  bool isReady() override { return true; }
  bool isPlaying() override { return true; }
  bool isStarted() override { return true; }
  int32_t getEndFrame() override { return 2063; }  // 86 s at 24 frames a second
  int32_t getCurrentFrame() override { return frame; }
  int32_t getFrameCount() override { return 2064; }
};

struct CreditsClipResource : bm::TypedResource<Clip_t*> {
  bool create() override { return true; }
  void poll() override {}
};

class CreditsTest : public CodaTest {
 protected:
  // The credits' clip as the ending node made it: a ready clip resource
  // outside any cache, which outlives the engine's world.
  void addCreditsClip() {
    m_creditsDesc.name = "data/videos/credits.mp4";
    m_creditsClip.player = &m_creditsPlayer;
    m_creditsClip.desc = &m_creditsDesc;
    m_creditsResource.payload = &m_creditsClip;
    m_creditsResource.name = m_creditsDesc.name;
    m_creditsResource.setFlags(bm::kResourceReady);
    m_creditsResource.refCount = 2;  // the test's and the entity's
    World& world = engine.storyWorld();
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      if (world.isAllocated(index) && (world.masks[index] & kCmpClip) != 0) world.destroyEntity(index);
    }
    const uint64_t index = storyEntity(kCmpClip | kCmpLayer | kCmpTransform);
    world.clips[index] = bm::ResourceRef<Clip_t*>(&m_creditsResource);
  }

  // The credits as they stand after a coda with credits ended.
  void startCredits(uint32_t playthrough) {
    engine.setFlags(kEngineCreditsShown);
    if (playthrough > 1) engine.overlayState().coda.playedBefore = true;
  }
  uint64_t exitPrompt() {
    World& world = engine.storyWorld();
    for (uint64_t index = 0; index < world.highWater(); ++index) {
      if (world.isAllocated(index) && world.choices[index] && world.ids[index] == 1) return index;
    }
    return 0;
  }
  void click(uint64_t prompt) { engine.storyWorld().choices[prompt]->m_flags |= 0x10; }

  CreditsPlayer m_creditsPlayer;
  ClipDesc m_creditsDesc;
  Clip_t m_creditsClip;
  CreditsClipResource m_creditsResource;
};

// The film's clock is capped per frame and the clip plays on the wall clock:
// on a slow renderer the clip ends long before 85 s of film time have passed.
TEST_F(CreditsTest, TheExitPromptComesWithTheLastPictureOfTheCreditsClipBefore85Seconds) {
  addCreditsClip();
  startCredits(1);
  m_creditsPlayer.frame = 2000;
  for (int frame = 0; frame < 60; ++frame) engine.updateCoda(0.5f);  // 30 s of film time
  EXPECT_EQ(engine.promptIcons, 0) << "the credits still roll";

  m_creditsPlayer.frame = 2063;
  engine.updateCoda(0.5f);
  EXPECT_EQ(engine.promptIcons, 1);
  const uint64_t prompt = exitPrompt();
  ASSERT_NE(prompt, 0u);
  EXPECT_EQ(engine.storyWorld().choices[prompt]->m_target, "credits-exit");
  for (int frame = 0; frame < 10; ++frame) engine.updateCoda(0.5f);
  EXPECT_EQ(engine.promptIcons, 1) << "made once";
}

TEST_F(CreditsTest, TheExitPromptComesAfter85SecondsOnTheFirstPlaythroughAndAtOnceLater) {
  struct Case {
    uint32_t playthrough;
    float promptAfter;
  };
  for (const Case c : {Case {1, 85.0f}, Case {2, 0.0f}}) {
    SCOPED_TRACE(c.playthrough);
    engine.overlayState().coda = CodaState {};
    engine.promptIcons = 0;
    startCredits(c.playthrough);
    engine.updateCoda(0.5f);
    EXPECT_EQ(engine.promptIcons, c.promptAfter == 0.0f ? 1 : 0);
    for (int frame = 0; frame < 200; ++frame) engine.updateCoda(0.5f);  // to 100.5 s
    EXPECT_EQ(engine.promptIcons, 1) << "made once";
    const uint64_t prompt = exitPrompt();
    ASSERT_NE(prompt, 0u);
    EXPECT_EQ(engine.storyWorld().choices[prompt]->m_target, "credits-exit");
    engine.storyWorld().destroyEntity(prompt);
  }
}

TEST_F(CreditsTest, CreditsExitWaitsForTheNodeThenShowsTheSurveyOnceOrGoesToTheClosingNode) {
  cacheMenu("end_survey.json", nlohmann::json::array({entity(kCmpTransform, 0)}));
  startCredits(1);
  engine.overlayState().coda.clock = 85.5f;
  engine.updateCoda(0.1f);
  const uint64_t prompt = exitPrompt();
  ASSERT_NE(prompt, 0u);

  click(prompt);
  engine.updateCoda(0.1f);  // resources not ready: the click waits for them
  EXPECT_NE(engine.storyWorld().choices[prompt]->m_flags & 0x10, 0u);
  EXPECT_TRUE(engine.hasFlags(kEngineCreditsShown));
  EXPECT_TRUE(engine.shownMenus().empty());

  engine.setFlags(kEngineNodeReady);
  engine.updateCoda(0.1f);  // first playthrough: the end survey, from the same click
  EXPECT_EQ(engine.storyWorld().choices[prompt]->m_flags & 0x10, 0u);
  EXPECT_FALSE(engine.hasFlags(kEngineCreditsShown));
  EXPECT_EQ(engine.shownMenus().size(), 1u);
  EXPECT_TRUE(engine.overlayState().coda.playedBefore);
  EXPECT_TRUE(engine.gotoRequests.empty());

  engine.closeMenus();
  engine.setFlags(kEngineCreditsShown);
  click(prompt);
  engine.updateCoda(0.1f);  // played before: straight to the closing node
  EXPECT_EQ(engine.gotoRequests, std::vector<std::string> {"node_88f390_b5f42b"});
}

}  // namespace
}  // namespace fv::testing
