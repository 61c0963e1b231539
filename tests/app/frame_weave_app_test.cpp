#include "app/frame_weave_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/frame_weave.h"
#include "framework/app_config.h"
#include "framework/event_manager.h"
#include "framework/system_manager.h"
#include "framework/thread_manager.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"
#include "media/sound_manager.h"
#include "platform/paths.h"
#include "support/temp_folder.h"
#include "platform/timer.h"
#include "scripting/lua_manager.h"
#include "services/analytics_manager.h"

namespace bm {
namespace {

struct ManagerRow {
  const char* name;
  uint64_t flags;
};

// The thirteen managers in the fixed registration order, with the phase
// flags each holds once the application has started.
const ManagerRow kStartedManagers[] = {
    {"Event Manager", 0x4},         {"Thread Manager", 0x4},        {"Resource Manager", 0x5},
    {"Save Manager", 0x4},          {"Localization Manager", 0x4},  {"Analytics Manager", 0x4},
    {"Crash Handler Manager", 0x4}, {"Steamworks API Manager", 0x5}, {"Sound Manager", 0x5},
    {"Lua Manager", 0x5},           {"Timeline Manager", 0x4},      {"Frame Weave", 0x1C7},
    {"", 0x0},
};

class FrameWeaveAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("FW_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "FW_SOURCE_DIR names the source root (CTest sets it)";
    initTimer();
    setDataFolder(source);  // the film's paths start with "data/"
    setUserFolder(userFolder.path());
    AppDesc desc;
    createApplication(desc);
    app.reset(desc.app);
    initConfiguration(desc);
    desc.renderer = kRendererNone;
    gfx::createGraphicsContext(nullptr, desc);
  }
  void TearDown() override { gfx::destroyGraphicsContext(); }

  test::TempFolder userFolder;
  std::unique_ptr<App> app;
};

TEST_F(FrameWeaveAppTest, InitRegistersTheThirteenManagersInOrderWithTheirFlags) {
  ASSERT_TRUE(app->init());  // the sample film's render configuration loads
  const std::vector<Manager*>& managers = instanceOf<SystemManager>()->managers();
  ASSERT_EQ(managers.size(), std::size(kStartedManagers));
  for (size_t i = 0; i < managers.size(); ++i) {
    EXPECT_STREQ(managers[i]->name, kStartedManagers[i].name) << "manager " << i;
    EXPECT_EQ(managers[i]->phaseFlags, kStartedManagers[i].flags) << kStartedManagers[i].name;
  }

  // A manager joined after start-up sees the frame steps.
  struct StepRecorder : Manager {
    bool init() override { return true; }
    void shutdown() override {}
    void update(float dt) override { steps.push_back(dt); }
    std::vector<float> steps;
  } recorder;
  recorder.phaseFlags = kPhaseUpdate;
  instanceOf<SystemManager>()->addManager(&recorder);
  app->tick();
  sleepMs(5);
  app->tick();
  ASSERT_EQ(recorder.steps.size(), 2u);
  EXPECT_EQ(recorder.steps[0], 0.0f);  // the first frame's step is exactly 0
  EXPECT_GT(recorder.steps[1], 0.0f);

  app->shutdown();
  EXPECT_EQ(instanceOf<EventManager>(), nullptr);
  EXPECT_EQ(instanceOf<ThreadManager>(), nullptr);
  EXPECT_EQ(instanceOf<fv::LuaManager>(), nullptr);
  EXPECT_EQ(instanceOf<fv::FrameWeave>(), nullptr);
  // The system manager and the configuration live until the process ends.
  EXPECT_NE(instanceOf<SystemManager>(), nullptr);
  EXPECT_NE(instanceOf<AppConfig>(), nullptr);
}

TEST_F(FrameWeaveAppTest, SampleFilmRunsOfflineAndKeepsItsAnalyticsInTheUserFolder) {
  ASSERT_TRUE(app->init());
  const AnalyticsManagerDesktop* analytics = instanceOf<AnalyticsManagerDesktop>();
  ASSERT_NE(analytics, nullptr);
  EXPECT_FALSE(analytics->isOnline()) << "the film's database settings are empty";
  const nlohmann::json data = {{"node", "node_intro"}};
  postEvent(hashId("analyticsEvent"), {"fv-activate-node", "enter-node", &data});
  app->shutdown();

  std::ifstream file(userFolder / kAnalyticsFileName);
  std::stringstream text;
  text << file.rdbuf();
  const nlohmann::json savedFile = nlohmann::json::parse(text.str(), nullptr, false);
  ASSERT_TRUE(savedFile.is_object() && savedFile.contains("events"));
  const nlohmann::json& saved = savedFile["events"];
  ASSERT_TRUE(saved.is_array());
  // The story opens on its main menu, which waits for the first frame: the
  // test's own event is the only one.
  ASSERT_EQ(saved.size(), 1u);
  for (const nlohmann::json& event : saved) {
    EXPECT_EQ(event["name"], "enter-node");
    EXPECT_EQ(event["data"], data);
  }
}

TEST_F(FrameWeaveAppTest, StartingTheEngineSetsTheCodaChecksBit) {
  ASSERT_TRUE(app->init());
  auto* frameWeaveApp = static_cast<FrameWeaveApp*>(app.get());
  EXPECT_EQ(frameWeaveApp->options().optionBits, 8u | fv::kOptionCodaChecks);
  // The engine's start turned the option into its coda-checks state flag.
  const fv::FrameWeave* engine = instanceOf<fv::FrameWeave>();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->getFlags() & 0x400000u, 0x400000u);
  app->shutdown();
}

TEST_F(FrameWeaveAppTest, TheRuntimeConfigurationsOnDemandSwitchLetsTheLoadingMenuAppear) {
  // The sample film leaves it off (the coda test above sees no such bit).
  instanceOf<AppConfig>()->document()["on_demand_content"] = true;
  ASSERT_TRUE(app->init());
  auto* frameWeaveApp = static_cast<FrameWeaveApp*>(app.get());
  EXPECT_EQ(frameWeaveApp->options().optionBits & fv::kOptionOnDemandContent, fv::kOptionOnDemandContent);
  const fv::FrameWeave* engine = instanceOf<fv::FrameWeave>();
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE((engine->getFlags() & fv::kEngineOnDemandContent) != 0);
  app->shutdown();
}

TEST_F(FrameWeaveAppTest, StartingTheEngineLoadsTheSampleFilmTimelines) {
  ASSERT_TRUE(app->init());
  fv::TimelineManager* timelines = instanceOf<fv::TimelineManager>();
  ASSERT_NE(timelines, nullptr);
  // The intro's camera holds layer 0 for the clip's first 30 %, then zooms
  // it in by a quarter (scale 1 + the value) by the clip's end.
  timelines->loadTimelines("node_intro", {});
  ASSERT_TRUE(timelines->hasTimeline(fv::kTimelineZoom, 0));
  timelines->advanceTimelines(0, 0.2f);
  EXPECT_FLOAT_EQ(timelines->getValue(fv::kTimelineZoom, 0), 0.0f);
  timelines->advanceTimelines(0, 1.0f);
  EXPECT_FLOAT_EQ(timelines->getValue(fv::kTimelineZoom, 0), 0.25f);
  timelines->advanceTimelines(0, 0.5f);
  const fv::AnimFloats* drift = timelines->getCurrentValues(fv::kTimelineClipPos, 0);
  ASSERT_NE(drift, nullptr);
  EXPECT_FLOAT_EQ((*drift)[0], -0.01f);
  // The village comes from the legacy document: its swipe path is global.
  timelines->loadTimelines("node_village", {});
  EXPECT_FALSE(timelines->hasTimeline(fv::kTimelineZoom, -1));
  EXPECT_TRUE(timelines->hasTimeline(fv::kTimelineGuiPos, -1));
  EXPECT_EQ(timelines->getControlPointPoints(fv::kTimelineGuiPos, -1).size(), 3u);
  app->shutdown();
}

TEST_F(FrameWeaveAppTest, SceneAudioLoadsTheRegistrysAdditionalScenesFirst) {
  ASSERT_TRUE(app->init());
  auto* sound = instanceOf<WwiseSoundManager>();
  ASSERT_NE(sound, nullptr);
  // The sample film's "prefetch_additional_audio" gives scene 1 the list [2, 3]:
  // the shore leads to the lighthouse and to the village.
  ASSERT_TRUE(sound->loadSceneAudio(1, "a"));
  std::vector<std::string> sets;
  for (const BankSetRequest& set : sound->banks().loadedSets()) sets.push_back(set.name);
  // The story waits on its main menu: the additional scenes come first,
  // then the suffixed set of scene 1.
  EXPECT_EQ(sets, (std::vector<std::string>{"s002", "s003", "s 1a"}));
  app->shutdown();
}

}  // namespace
}  // namespace bm
