/*
 * Starts and shuts down the real engine on a temporary data folder, a recording render device and
 * a configuration held in memory. A test first writes the files or settings that startEngine is to
 * read, then checks the flags, sizes and documents it leaves behind. The engines are locals of the
 * tests and are gone before TearDown removes the managers and the device beneath them. The data
 * folder, the SDL event queue and the easier-reading setting are shared by the whole process, so
 * the fixture clears or restores them.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

#include <nlohmann/json.hpp>

#include "engine/frame_weave.h"
#include "framework/app_config.h"
#include "framework/app_desc.h"
#include "framework/event_manager.h"
#include "gfx/graphics_context.h"
#include "mechanics/timeline_manager.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/recording_context.h"
#include "support/temp_folder.h"

namespace fv {
namespace {

// A data folder without a story script (its load fails and the start goes
// on without a story), the recording render device and a configuration store.
class EngineStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDataFolder = bm::getDataFolder();
    bm::setDataFolder(dataFolder.path());
    ASSERT_NE(bm::gfx::installRecordingContext(), nullptr);
    config = bm::createManagerInstance<bm::AppConfig>();
    // Differs from the 1280 x 720 fallback, so a test can tell which of the two was used.
    config->document() = {{"video_resolution", {{"width", 1920}, {"height", 1080}}}};
    events = bm::createEventManager();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    // A quit event left in the queue would make quitQueued true before a test has asked for
    // anything.
    SDL_FlushEvent(SDL_QUIT);
  }
  void TearDown() override {
    SDL_FlushEvent(SDL_QUIT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    bm::destroyEventManager();
    bm::destroyManagerInstance<bm::AppConfig>();
    bm::gfx::removeRecordingContext();
    bm::setDataFolder(previousDataFolder);
    // Option bit 0x1 turns this on and it outlives the engine, so it is switched off for the tests
    // that follow.
    setEasyReadingEnabled(false);
  }

  static AppOptions options(uint32_t optionBits, int32_t modeWord = 0) {
    AppOptions result;
    result.optionBits = optionBits;
    result.modeWord = modeWord;
    return result;
  }

  // With a null buffer SDL counts the matching events and leaves them in the queue. An error gives
  // -1, which reads as none queued.
  static bool quitQueued() { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0; }

  bm::test::TempFolder dataFolder;
  std::string previousDataFolder;
  bm::AppConfig* config = nullptr;
  bm::EventManager* events = nullptr;
};

TEST_F(EngineStartTest, OptionBitsBecomeStateFlags) {
  struct Case {
    uint32_t optionBits;
    uint64_t expectedFlags;  // besides started and apply-saved-settings
    bool easierReading;
  };
  // Bit 0x1 adds no engine flag, it switches easier reading on; the last row checks that the four
  // bits combine.
  const Case cases[] = {
      {0x0, 0, false},
      {0x1, 0, true},
      {0x2, kEngineCodaChecks, false},
      {0x4, kEngineOnDemandContent, false},
      {0x8, kEngineSoftwareCursor, false},
      {0xF, kEngineCodaChecks | kEngineOnDemandContent | kEngineSoftwareCursor, true},
  };
  for (const Case& c : cases) {
    setEasyReadingEnabled(false);
    FrameWeave engine;
    ASSERT_TRUE(engine.init());
    engine.startEngine(options(c.optionBits));
    // The start ends under the menu overlay, whose pictures are paused.
    EXPECT_EQ(engine.getFlags(), c.expectedFlags | kEngineJustStarted | kEngineApplySavedSettings |
                                     kEngineMenuOverlay | kEnginePaused)
        << "option bits " << c.optionBits;
    EXPECT_EQ(isEasyReadingEnabled(), c.easierReading) << "option bits " << c.optionBits;
    EXPECT_EQ(engine.phaseFlags, 0x1C7u);
    EXPECT_EQ(engine.mode(), 0);
    engine.shutdown();
  }
}

TEST_F(EngineStartTest, ModeOneHasNoBackbufferPhaseAndIgnoresCloseRequests) {
  FrameWeave engine;
  ASSERT_TRUE(engine.init());
  engine.startEngine(options(0, 1));
  EXPECT_EQ(engine.mode(), 1);
  // This is mode 0's 0x1C7 less 0x100: the two modes differ in that one bit.
  EXPECT_EQ(engine.phaseFlags, 0xC7u);
  events->post(bm::hashId("attemptedClose"));
  EXPECT_FALSE(quitQueued());
  // Shut down here so that the next request reaches the normal engine alone. Mode one has to come
  // first: the quit event that the normal engine queues stays there and would spoil the check
  // above.
  engine.shutdown();

  FrameWeave normal;
  ASSERT_TRUE(normal.init());
  normal.startEngine(options(0, 0));
  events->post(bm::hashId("attemptedClose"));
  EXPECT_TRUE(quitQueued());
  normal.shutdown();
}

TEST_F(EngineStartTest, DesignSpaceComesFromTheVideoResolution) {
  FrameWeave engine;
  ASSERT_TRUE(engine.init());
  engine.startEngine(options(0));
  EXPECT_EQ(engine.getVideoSize().x, 1920.0f);
  EXPECT_EQ(engine.getVideoSize().y, 1080.0f);
  EXPECT_EQ(engine.designViewport(), (std::array<int32_t, 4>{0, 0, 1920, 1080}));
  // The x axis maps 0 to 1920 onto clip space's -1 to 1, a span of 2.
  EXPECT_FLOAT_EQ(engine.orthographicMatrix().m[0], 2.0f / 1920);
  EXPECT_NE(engine.orthographicBuffer(), nullptr);
  EXPECT_NE(engine.perspectiveBuffer(), nullptr);
  EXPECT_NE(engine.interfaceFadeBuffer(), nullptr);
  // Without a window the client is 1280 x 720: the same aspect, scaled by 1.5.
  EXPECT_FLOAT_EQ(engine.windowToVideoMatrix().m[0], 1.5f);
  EXPECT_EQ(engine.storyWorld().highWater(), 4u);  // the root and the three history-overlay quads

  engine.shutdown();
  EXPECT_EQ(engine.phaseFlags, 0u);
  EXPECT_EQ(engine.storyWorld().capacity(), 0u);
  EXPECT_EQ(engine.interfaceFadeBuffer(), nullptr);
}

TEST_F(EngineStartTest, TextDocumentIsNullWhenMissingOrUnparsable) {
  const std::string textFolder = "data/maple_script/text";
  ASSERT_TRUE(bm::createFolder("data", bm::kPathData));
  ASSERT_TRUE(bm::createFolder("data/maple_script", bm::kPathData));
  ASSERT_TRUE(bm::createFolder(textFolder, bm::kPathData));
  struct Case {
    const char* contents;  // null: no file
    bool parsed;
  };
  // No file, an empty file and JSON cut off in mid-object all have to end as a null document.
  const Case cases[] = {{nullptr, false}, {"", false}, {"{\"broken\": ", false}, {"{\"title\": \"Tavro\"}", true}};
  for (const Case& c : cases) {
    // The rows share one folder. The result is not checked, because the first row has nothing to
    // delete.
    bm::deleteFile(textFolder + "/text.json", bm::kPathData);
    if (c.contents != nullptr) {
      const std::string text = c.contents;
      ASSERT_TRUE(bm::writeFile(textFolder + "/text.json", text.data(), text.size(), bm::kPathData));
    }
    FrameWeave engine;
    engine.startEngine(options(0));
    EXPECT_EQ(!engine.textDocument().is_null(), c.parsed) << (c.contents ? c.contents : "(no file)");
    if (c.parsed) {
      EXPECT_EQ(engine.textDocument().at("title"), "Tavro");
    }
    engine.shutdown();
  }
}

TEST_F(EngineStartTest, PresentationSettingsGetFourDefaultChoiceLayersUnlessTheFileNamesLayers) {
  ASSERT_TRUE(bm::createFolder("data", bm::kPathData));
  ASSERT_TRUE(bm::createFolder("data/config", bm::kPathData));
  const std::string path = "data/config/frame_weave_config.json";
  struct Case {
    const char* contents;  // null: no file
    size_t layers;
    float firstOffsetX;
    float scrubGuiFadeTime;
  };
  // Settings fall back one by one: the third row changes the fade time and keeps the four layers.
  // A layer list in the file replaces the defaults whole, so the last row ends with 1 layer, not 4
  // or 5.
  const Case cases[] = {
      {nullptr, 4, 0.45f, 0.5f},
      {"{\"scrubGuiFadeTime\": ", 4, 0.45f, 0.5f},  // does not parse: as if absent
      {"{\"scrubGuiFadeTime\": 2.0}", 4, 0.45f, 2.0f},
      {"{\"choiceLayers\": [{\"blurSampleOffsets\": {\"x\": 0.3, \"y\": 0.2}}]}", 1, 0.3f, 0.5f},
  };
  for (const Case& c : cases) {
    bm::deleteFile(path, bm::kPathData);
    if (c.contents != nullptr) {
      const std::string text = c.contents;
      ASSERT_TRUE(bm::writeFile(path, text.data(), text.size(), bm::kPathData));
    }
    FrameWeave engine;
    engine.startEngine(options(0));
    const std::string label = c.contents ? c.contents : "(no file)";
    // Stops the test on a mismatch, since the next line indexes layer 0.
    ASSERT_EQ(engine.engineConfig().choiceLayers.size(), c.layers) << label;
    EXPECT_FLOAT_EQ(engine.engineConfig().choiceLayers[0].blurSampleOffsets.x, c.firstOffsetX) << label;
    EXPECT_FLOAT_EQ(engine.engineConfig().scrubGuiFadeTime, c.scrubGuiFadeTime) << label;
    if (c.layers == 4) {
      const float expectedY[] = {0.16f, 0.1f, 0.05f, 0.25f};
      for (size_t layer = 0; layer < 4; ++layer)
        EXPECT_FLOAT_EQ(engine.engineConfig().choiceLayers[layer].blurSampleOffsets.y, expectedY[layer]) << label;
    }
    engine.shutdown();
    // The four layers are added by the start; the state after a reset holds none.
    EXPECT_TRUE(engine.engineConfig().choiceLayers.empty()) << "reset restores the defaults";
  }
}

TEST_F(EngineStartTest, MissingVideoResolutionKeepsTheTargetsFallbackSize) {
  config->document() = nlohmann::json::object();
  FrameWeave engine;
  engine.startEngine(options(0));
  EXPECT_EQ(engine.getVideoSize().x, 1280.0f);
  EXPECT_EQ(engine.getVideoSize().y, 720.0f);
  engine.shutdown();
}

// The start reads the story's timeline files once: each read parses and checks
// every file again, and the start is on the way to the first picture.
TEST_F(EngineStartTest, TimelineFilesAreReadOnceAtStart) {
  const std::string timelines = "data/maple_script/timelines";
  for (const std::string& folder : {std::string("data"), std::string("data/maple_script"), timelines})
    ASSERT_TRUE(bm::createFolder(folder, bm::kPathData));
  // The file has to exist, or there would be no open to count.
  const std::string defs = R"({"Position": {"anim_floats": ["x", "y"]}})";
  ASSERT_TRUE(bm::writeFile(timelines + "/control_point_defs.json", defs.data(), defs.size(), bm::kPathData));
  TimelineManager* timelineManager = bm::createManagerInstance<TimelineManager>();
  ASSERT_NE(timelineManager, nullptr);

  // Set up after the file is written, so the test's own open is not counted. Without IN_NONBLOCK
  // the read loop below would wait for ever once the events ran out.
  const int watcher = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watcher, 0);
  // Closes are watched too: the kernel folds an event into the one before it
  // when both are the same, so two opens in a row would read as one.
  ASSERT_GE(inotify_add_watch(watcher, (dataFolder.path() + "/" + timelines).c_str(), IN_OPEN | IN_CLOSE), 0);
  FrameWeave engine;
  engine.startEngine(options(0));
  int opens = 0;
  // Aligned so that the bytes can be read as inotify_event records.
  alignas(inotify_event) char buffer[4096];
  for (ssize_t length; (length = read(watcher, buffer, sizeof buffer)) > 0;) {
    // One read can return several records of different length. Each is a header plus a padded
    // name, so the step to the next is the header size plus len: 16 + 32 = 48 for
    // control_point_defs.json.
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // Events about the folder itself have no name, so len is checked before the name is used.
      if ((event->mask & IN_OPEN) && event->len > 0 && std::string(event->name) == "control_point_defs.json") ++opens;
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watcher);
  EXPECT_EQ(opens, 1);
  engine.shutdown();
  bm::destroyManagerInstance<TimelineManager>();
}

}  // namespace
}  // namespace fv
