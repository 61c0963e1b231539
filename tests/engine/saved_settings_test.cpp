#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app_config.h"
#include "framework/localization_manager.h"
#include "framework/save_manager.h"
#include "framework/thread_manager.h"
#include "framework/window.h"
#include "overlay_test_support.h"
#include "platform/device.h"
#include "platform/paths.h"
#include "platform/sdl_window.h"
#include "services/analytics_manager.h"
#include "support/returns_while_blocked.h"
#include "story/engine_config.h"

namespace fv::testing {
namespace {

// The settings a configuration offers, each at its current value; the
// language settings offer the languages these tests pick.
nlohmann::json settingsSection(const nlohmann::json& values) {
  nlohmann::json settings = nlohmann::json::object();
  for (const auto& [key, value] : values.items()) {
    nlohmann::json options = nlohmann::json::array({value});
    if (key.ends_with("_language")) options = {"language-english-capitalised", "language-french-capitalised"};
    settings[key] = {{"value", value}, {"options", options}};
  }
  return settings;
}

class SavedSettingsTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    bm::setUserFolder(m_folder / "user");
    std::filesystem::create_directories(m_folder / "user");
    m_threads = bm::createThreadManager();
    ASSERT_TRUE(m_threads->init());
    m_config = bm::createManagerInstance<bm::AppConfig>();
    m_texts = bm::createLocalizationManager();
    ASSERT_TRUE(m_texts->init());  // the languages a player may pick
    startRun();
  }
  // As a new run finds things: English, subtitles, easier reading and full
  // screen off, a save state not yet loaded.
  void startRun() {
    m_texts->setTextLanguage(1);
    m_texts->setAudioLanguage(1);
    m_texts->setSubtitlesEnabled(false);
    setEasyReadingEnabled(false);
    bm::setWindowFullscreen(false);
    engine.saveGame() = bm::SaveGameState {};
    // A save manager of its own: its cache would otherwise hand this run the
    // block the previous run loaded.
    if (m_saves != nullptr) bm::destroySaveManager();
    std::filesystem::remove(m_folder / "user/Tavro");
    m_saves = bm::createSaveManager();
    ASSERT_TRUE(m_saves->init());
  }
  void TearDown() override {
    setEasyReadingEnabled(false);
    bm::setWindowFullscreen(false);
    bm::destroyLocalizationManager();
    bm::destroyManagerInstance<bm::AppConfig>();
    bm::destroySaveManager();
    bm::destroyThreadManager();
    bm::setUserFolder("");
    OverlayTest::TearDown();
  }

  // The configuration holds current, the save file saved.
  void loadSave(const nlohmann::json& current, const nlohmann::json* saved, uint32_t playthrough = 1) {
    m_config->document() = {{"settings", settingsSection(current)}};
    loadSaveFile({{"playthrough", playthrough}, {"settings", settingsSection(*saved)}});
  }
  // The save file holds document.
  void loadSaveFile(const nlohmann::json& document) {
    std::ofstream(m_folder / "user/Tavro") << document.dump();
    bm::SaveGame request;
    request.name = "Tavro";
    ASSERT_TRUE(engine.saveGame().init(request, "absent.json"));
    engine.saveGame().setStoryHooks(&engine);
    engine.saveGame().requestLoad();
    m_saves->waitUntilIdle(60000);
    engine.saveGame().pollLoad();
    ASSERT_TRUE(engine.saveGame().isLoadComplete());
    engine.setFlags(kEngineApplySavedSettings);
  }
  std::string setting(const char* key) { return m_config->document()["settings"][key]["value"]; }

  bm::ThreadManager* m_threads = nullptr;
  bm::SaveManager* m_saves = nullptr;
  bm::AppConfig* m_config = nullptr;
  bm::LocalizationManagerImplementation* m_texts = nullptr;
};

const nlohmann::json kCurrent = {{"text_language", "language-english-capitalised"},
                                 {"audio_language", "language-english-capitalised"},
                                 {"subtitles", "off"},
                                 {"easier_reading", "off"},
                                 {"fullscreen", "off"},
                                 {"cellular-data", "off"}};

TEST_F(SavedSettingsTest, OnlyTheSettingsTheSaveChangesAreApplied) {
  struct Case {
    const char* key;
    const char* saved;
  };
  const Case cases[] = {{"text_language", "language-french-capitalised"},
                        {"audio_language", "language-french-capitalised"},
                        {"subtitles", "on"},
                        {"easier_reading", "on"},
                        {"fullscreen", "on"},
                        {"cellular-data", "on"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    startRun();
    nlohmann::json saved = kCurrent;
    saved[c.key] = c.saved;
    loadSave(kCurrent, &saved);
    engine.applySavedSettings();
    EXPECT_FALSE(engine.hasFlags(kEngineApplySavedSettings));
    EXPECT_EQ(setting(c.key), c.saved) << "restored into the configuration";
    const std::string key = c.key;
    EXPECT_EQ(m_texts->getTextLanguage(), key == "text_language" ? 13 : 1);
    EXPECT_EQ(m_texts->getAudioLanguage(), key == "audio_language" ? 13 : 1);
    EXPECT_EQ(m_texts->areSubtitlesEnabled(), key == "subtitles");
    EXPECT_EQ(isEasyReadingEnabled(), key == "easier_reading");
    EXPECT_EQ(bm::isWindowFullscreen(), key == "fullscreen");
  }
}

// The film's own configuration offers the languages as settings, so the save
// carries them: languages picked in one run are those of the next.
TEST_F(SavedSettingsTest, LanguagesPickedWithTheFilmsConfigurationOutliveARestart) {
  const char* source = std::getenv("FW_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "FW_SOURCE_DIR names the source tree";
  const std::string previousDataFolder = bm::getDataFolder();
  bm::setDataFolder(source);
  const auto startWithTheFilm = [&] {
    m_config->document() = nlohmann::json::object();
    ASSERT_TRUE(m_config->loadRuntimeConfig("data/config/runtime_config.json"));
    m_texts->setTextLanguage(1);
    m_texts->setAudioLanguage(1);
  };

  startWithTheFilm();
  m_texts->setTextLanguage(13);  // picked on the settings page
  m_texts->setAudioLanguage(13);
  const nlohmann::json saved = {{"playthrough", 1}, {"settings", m_config->getSettingsSnapshot()}};

  startRun();
  startWithTheFilm();
  loadSaveFile(saved);
  engine.applySavedSettings();
  EXPECT_EQ(m_texts->getTextLanguage(), 13);
  EXPECT_EQ(m_texts->getAudioLanguage(), 13);
  bm::setDataFolder(previousDataFolder);
}

TEST_F(SavedSettingsTest, RestoredEasierReadingAndFullScreenGoThroughTheSettingsCommands) {
  // Under the pause menu the settings command keeps the story's video views
  // off after it rebuilt the view list; a bare rebuild would turn them on.
  engine.buildViewList(engine.storyWorld());
  engine.setFlags(kEnginePauseMenuOpen);
  nlohmann::json saved = kCurrent;
  saved["easier_reading"] = "on";
  saved["fullscreen"] = "on";
  loadSave(kCurrent, &saved);
  engine.applySavedSettings();
  EXPECT_TRUE(isEasyReadingEnabled());
  const View* clips = findView("clips");
  ASSERT_NE(clips, nullptr);
  EXPECT_FALSE(clips->enabled);
  EXPECT_EQ(setting("easier_reading"), "on");
  // The stored value is the state the window reached.
  EXPECT_EQ(setting("fullscreen"), bm::isWindowFullscreen() ? "on" : "off");
  engine.clearFlags(kEnginePauseMenuOpen);
}

TEST_F(SavedSettingsTest, EqualSettingsOnlyResetTheAudioLanguageAndThePlaythroughReachesAnalytics) {
  auto* analytics = bm::createManagerInstance<bm::AnalyticsManagerDesktop>();
  m_texts->setAudioLanguage(13);
  loadSave(kCurrent, &kCurrent, 4);
  engine.applySavedSettings();
  EXPECT_EQ(m_texts->getAudioLanguage(), bm::getSystemLanguage());
  EXPECT_EQ(m_texts->getTextLanguage(), 1);
  EXPECT_FALSE(m_texts->areSubtitlesEnabled());
  EXPECT_EQ(analytics->playthrough, 4u);
  bm::destroyManagerInstance<bm::AnalyticsManagerDesktop>();
}

TEST_F(SavedSettingsTest, RunsOnceAndOnlyAfterTheSaveAnswered) {
  m_config->document() = {{"settings", settingsSection(kCurrent)}};
  engine.setFlags(kEngineApplySavedSettings);
  engine.applySavedSettings();  // the save has not been asked for yet
  EXPECT_TRUE(engine.hasFlags(kEngineApplySavedSettings));

  loadSave(kCurrent, &kCurrent);
  m_texts->setAudioLanguage(13);
  engine.applySavedSettings();
  EXPECT_FALSE(engine.hasFlags(kEngineApplySavedSettings));
  EXPECT_EQ(m_texts->getAudioLanguage(), bm::getSystemLanguage());
  m_texts->setAudioLanguage(13);
  engine.applySavedSettings();
  EXPECT_EQ(m_texts->getAudioLanguage(), 13) << "once per run";
}

// The start's load answers after the main menu stopped waiting for it, and
// the viewer has meanwhile turned subtitles on. The update that finds the load
// answered brings the saved language back and keeps the subtitles on, in
// memory and on disk.
TEST_F(SavedSettingsTest, ALateLoadBringsTheSavedSettingsBackAndKeepsTheViewersChange) {
  m_config->document() = {{"settings", settingsSection(kCurrent)}};
  nlohmann::json saved = kCurrent;
  saved["text_language"] = "language-french-capitalised";
  std::ofstream(m_folder / "user/Tavro") << nlohmann::json {{"playthrough", 1}, {"settings", settingsSection(saved)}}.dump();
  // Job workers that have not started yet keep the load queued.
  bm::destroyThreadManager();
  m_threads = bm::createThreadManager();
  bm::SaveGame request;
  request.name = "Tavro";
  ASSERT_TRUE(engine.saveGame().init(request, "absent.json"));
  engine.saveGame().setStoryHooks(&engine);
  engine.saveGame().requestLoad();
  engine.setFlags(kEngineApplySavedSettings);

  // The settings page's subtitles toggle, then an update with the load still out.
  m_texts->setSubtitlesEnabled(true);
  engine.saveGame().saveSettings();
  engine.pollSaveLoad();
  engine.applySavedSettings();
  ASSERT_EQ(m_saves->getState(), bm::kSaveBusy);

  ASSERT_TRUE(m_threads->init());
  ASSERT_EQ(m_saves->waitUntilIdle(60000), bm::kSaveDataReady);
  engine.pollSaveLoad();
  engine.applySavedSettings();
  EXPECT_FALSE(engine.hasFlags(kEngineApplySavedSettings));
  EXPECT_EQ(m_texts->getTextLanguage(), 13) << "the saved language";
  EXPECT_EQ(setting("text_language"), "language-french-capitalised");
  EXPECT_TRUE(m_texts->areSubtitlesEnabled()) << "the viewer's change";
  EXPECT_EQ(setting("subtitles"), "on");

  ASSERT_NE(m_saves->waitUntilIdle(60000), bm::kSaveBusy);
  std::ifstream file(m_folder / "user/Tavro");
  const nlohmann::json written = nlohmann::json::parse(file, nullptr, false);
  ASSERT_TRUE(written.is_object()) << "no save was written";
  EXPECT_EQ(written["settings"]["text_language"]["value"], "language-french-capitalised");
  EXPECT_EQ(written["settings"]["subtitles"]["value"], "on");
}

// The story as a node entry sees it: the viewer has just entered a node.
struct EnteredNode : bm::SaveGameStoryHooks {
  std::string getLastFunction() override { return "node_lighthouse"; }
  bool isMenuNode(uint32_t) override { return false; }
  uint64_t getEngineFlags() override { return 0; }
  void exportGameVars(const std::vector<std::string>&, nlohmann::json&) override {}
  void importGameVars(const nlohmann::json&) override {}
  void restoreSceneNumber(int32_t) override {}
  void requestGotoNode(std::string) override {}
};

TEST_F(SavedSettingsTest, ANodeSaveHeldBackByABusySaveManagerReachesTheDiskAtShutdown) {
  // Job workers that have not started yet keep the start-up load queued, so
  // the save manager is busy when the node is entered.
  bm::destroyThreadManager();
  m_threads = bm::createThreadManager();
  bm::SaveGame request;
  request.name = "Tavro";
  ASSERT_TRUE(engine.saveGame().init(request, "absent.json"));
  EnteredNode story;
  engine.saveGame().setStoryHooks(&story);
  engine.saveGame().requestLoad();
  ASSERT_EQ(m_saves->getState(), bm::kSaveBusy);
  engine.saveGame().saveProgress(4);

  // The viewer quits before any update has written the held-back save.
  ASSERT_TRUE(m_threads->init());
  engine.shutdown();
  m_saves->shutdown();
  std::ifstream file(m_folder / "user/Tavro");
  const nlohmann::json saved = nlohmann::json::parse(file, nullptr, false);
  ASSERT_TRUE(saved.is_object()) << "no save was written";
  EXPECT_EQ(saved["luaFunction"], "node_lighthouse");
  EXPECT_EQ(saved["scene"], 4);
}

// A save job that never runs (here: no job worker ever starts) does not hold
// the quit: the engine and the save manager wait for it only within the
// exit's bound, and the quit goes on.
TEST_F(SavedSettingsTest, AQuitDoesNotWaitForEverForASaveJobThatNeverRuns) {
  bm::destroyThreadManager();
  m_threads = bm::createThreadManager();
  m_threads->setExitWaitForTests(50);
  bm::SaveGame request;
  request.name = "Tavro";
  ASSERT_TRUE(engine.saveGame().init(request, "absent.json"));
  EnteredNode story;
  engine.saveGame().setStoryHooks(&story);
  engine.saveGame().requestLoad();
  engine.saveGame().saveProgress(4);
  ASSERT_EQ(m_saves->getState(), bm::kSaveBusy);

  bool workersStarted = false;
  EXPECT_TRUE(bm::test::returnsWhileBlocked(
      [this] {
        engine.shutdown();
        m_saves->shutdown();
      },
      [this, &workersStarted] { workersStarted = m_threads->init(); }))
      << "the quit waited for a save job that never ran";
  if (!workersStarted) {
    ASSERT_TRUE(m_threads->init());
  }
}

// Going to the background waits for the save job only within a bound: a job
// that never runs (no job worker ever starts) does not hold the player there.
TEST_F(SavedSettingsTest, TheBackgroundDoesNotWaitForEverForASaveJobThatNeverRuns) {
  bm::destroyThreadManager();
  m_threads = bm::createThreadManager();
  bm::SaveGame request;
  request.name = "Tavro";
  ASSERT_TRUE(engine.saveGame().init(request, "absent.json"));
  engine.saveGame().requestLoad();
  ASSERT_EQ(m_saves->getState(), bm::kSaveBusy);

  bool workersStarted = false;
  EXPECT_TRUE(bm::test::returnsWhileBlocked([this] { engine.enterBackground(); },
                                            [this, &workersStarted] { workersStarted = m_threads->init(); }))
      << "the background waited for a save job that never ran";
  EXPECT_TRUE(engine.hasFlags(kEngineInBackground));
  if (!workersStarted) {
    ASSERT_TRUE(m_threads->init());
  }
}

class FakeMonitors : public bm::WindowBackend {
 public:
  int32_t monitor = 0;
  uint32_t clientWidth() const override { return 1280; }
  uint32_t clientHeight() const override { return 720; }
  bm::WindowRect windowRect() const override { return {0, 0, 1280, 720}; }
  float dpiScale() const override { return 1.0f; }
  bool isMaximised() const override { return false; }
  bool isMinimised() const override { return false; }
  int32_t monitorCount() const override { return 2; }
  bm::WindowRect monitorRect(int32_t) const override { return {0, 0, 1920, 1080}; }
  int32_t currentMonitorIndex() const override { return monitor; }
};

class MonitorLabelTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    bm::setWindowBackend(&monitors);
  }
  void TearDown() override {
    bm::setWindowBackend(nullptr);
    OverlayTest::TearDown();
  }
  // A choice owner whose target is the monitor command, and its text.
  uint64_t monitorChoice(const char* target = "set-monitor") {
    const uint64_t owner = storyEntity(kCmpChoiceOwner);
    engine.storyWorld().choices[owner] = makeOwned<vesk::Choice>();
    engine.storyWorld().choices[owner]->m_target = target;
    const uint64_t text = storyEntity(kCmpText | kCmpChoiceString);
    engine.storyWorld().parents[text] = owner;
    engine.storyWorld().texts[text] = EditableText::create();
    engine.storyWorld().texts[text]->text = "?";
    return text;
  }

  FakeMonitors monitors;
};

TEST_F(MonitorLabelTest, TheLabelFollowsTheWindowToAnotherMonitorInTheNextFrame) {
  const uint64_t label = monitorChoice();
  const uint64_t other = monitorChoice("set-fullscreen");
  engine.currentNode = "node_88f390_b5f42b_ae2947";  // the settings page
  engine.updateMonitorLabel();
  EXPECT_EQ(engine.storyWorld().texts[label]->text, "1");
  EXPECT_EQ(engine.storyWorld().texts[other]->text, "?");
  EXPECT_TRUE(engine.hasFlags(kEngineWorldDirty));

  engine.clearFlags(kEngineWorldDirty);
  engine.updateMonitorLabel();
  EXPECT_FALSE(engine.hasFlags(kEngineWorldDirty)) << "nothing changed";

  monitors.monitor = 1;
  engine.updateMonitorLabel();
  EXPECT_EQ(engine.storyWorld().texts[label]->text, "2");
  EXPECT_TRUE(engine.hasFlags(kEngineWorldDirty));
}

TEST_F(MonitorLabelTest, NothingChangesOffTheSettingsPageOrWithoutAMonitorChoice) {
  const uint64_t label = monitorChoice();
  engine.currentNode = "node_story";
  engine.updateMonitorLabel();
  EXPECT_EQ(engine.storyWorld().texts[label]->text, "?");
  engine.setFlags(kEnginePauseMenuOpen);  // the pause menu's settings count
  engine.updateMonitorLabel();
  EXPECT_EQ(engine.storyWorld().texts[label]->text, "1");
  engine.clearFlags(kEnginePauseMenuOpen | kEngineWorldDirty);

  engine.storyWorld().reset();
  engine.storyWorld().init(64);
  engine.currentNode = "node_88f390_b5f42b_ae2947";
  for (int frame = 0; frame < 3; ++frame) engine.updateMonitorLabel();
  EXPECT_FALSE(engine.hasFlags(kEngineWorldDirty));
}

}  // namespace
}  // namespace fv::testing
