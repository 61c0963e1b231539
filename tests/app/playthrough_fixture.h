#pragma once
// The sample film played through the application with synthetic pointer and
// key input, on the null device and on OpenGL (under Xvfb). Frames are
// stepped by hand with a fixed time step; only clip loading and playback
// follow the wall clock, and the waits for them have generous bounds (they
// end the test, never judge its speed).
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/film_sound_events.h"
#include "app/frame_weave_app.h"
#include "engine/choice_sighting.h"
#include "engine/design_matrices.h"
#include "engine/engine_state_flags.h"
#include "engine/frame_weave.h"
#include "framework/app_config.h"
#include "framework/event_manager.h"
#include "framework/input_state.h"
#include "framework/language_table.h"
#include "framework/localization_manager.h"
#include "framework/system_manager.h"
#include "framework/window.h"
#include "gfx/draw_lists.h"
#include "gfx/graphics_context.h"
#include "gfx/opengl/gl_setup.h"
#include "gfx/quad_drawing.h"
#include "gfx/render_config.h"
#include "media/sound_manager.h"
#include "platform/paths.h"
#include "platform/sdl_window.h"
#include "platform/sound_engine/sound_engine.h"
#include "platform/timer.h"
#include "scripting/game_vars.h"
#include "scripting/lua_manager.h"
#include "services/game_center_manager.h"
#include "support/pointer_event.h"
#include "support/require.h"
#include "support/temp_folder.h"

namespace bm::test {

constexpr float kFrameStep = 1.0f / 30.0f;
// Clip loads and plays on its own clock; every wait ends well before this,
// also on a busy machine where a software-rendered frame takes a second.
constexpr uint64_t kWaitLimitMs = 120000;
constexpr int kEscapeKey = 70;

constexpr const char* kMainMenuNode = "node_88f390_b5f42b";
// The settings page and the text-language page the menus open.
constexpr const char* kSettingsNode = "node_88f390_b5f42b_ae2947";
constexpr const char* kTextLanguages = "v2_lang_text_0, v2_lang_cancel, v2_arrow_next";
// The save file in the user folder: the product's name, no extension.
constexpr const char* kSaveFileName = "Tavro";

constexpr const char* kScreenshotFolder = "playthrough_screenshots";

// Counts the events of one name the application posts.
class EventCounter : public EventResponder {
 public:
  void onEvent(EventId, const EventArgs&) override { ++count; }
  int count = 0;
};

class Playthrough : public ::testing::TestWithParam<RendererId> {
 protected:
  void SetUp() override {
    initTimer();
    setDataFolder(FW_BIN_DIR);
    setUserFolder(userFolder.path());
    if (openGL()) {
      if (!initWindowSystem()) SKIP_UNLESS_REQUIRED() << "no display";
      m_windowSystem = true;
      gfx::registerOpenGLBackend();
    }
  }
  void TearDown() override {
    stop();
    if (m_windowSystem) shutdownWindowSystem();
  }

  bool openGL() const { return renderer() == kRendererOpenGL; }
  // The test's parameter; a fixture made outside a parameterised test (a
  // benchmark) names its device here instead.
  virtual RendererId renderer() const { return GetParam(); }

  // False when the OpenGL device cannot be made here.
  bool start() {
    AppDesc desc;
    createApplication(desc);
    app.reset(desc.app);
    // The achievements stand-in keeps its file in the test's user folder.
    initSteamworksFrom((std::filesystem::path(userFolder.path()) / kSteamStateFileName).string(),
                       std::string(FW_BIN_DIR) + "/" + kSteamTemplatePath);
    initConfiguration(desc);
    desc.renderer = renderer();
    void* window = nullptr;
    if (openGL()) window = createAppWindow(desc, [&] { gfx::setGlWindowAttributes(desc); });
    window = gfx::createGraphicsContext(window, desc);
    if (openGL()) {
      if (window == nullptr || gfx::getGraphicsContext()->getBackendId() != gfx::kBackendOpenGL) return false;
      showAppWindow(desc);
    }
    app->init();
    return true;
  }
  void stop() {
    if (!app) return;
    expectEverySoundHeldOrMeantSilent();
    app->shutdown();
    app.reset();
    gfx::destroyGraphicsContext();
    if (m_windowSystem) destroyAppWindow();
    // The quit a run asked for ends that run, as the main loop would take it;
    // left queued it would stop the next run's start.
    if (m_windowSystem) SDL_FlushEvent(SDL_QUIT);
    // The next start begins as a new process would, from the files alone.
    destroyManagerInstance<AppConfig>();
    destroyManagerInstance<SystemManager>();
  }

  fv::FrameWeave& engine() { return *instanceOf<fv::FrameWeave>(); }
  // The application's sound engine, with its record of the events posted.
  sound::SoundEngine* soundEngine() {
    auto* manager = instanceOf<WwiseSoundManager>();
    return manager != nullptr ? dynamic_cast<sound::SoundEngine*>(&manager->kit()) : nullptr;
  }
  // Every event the film posted reached a bank loaded at that moment, or is
  // one the film means to be silent. Checked as each run of the player ends.
  void expectEverySoundHeldOrMeantSilent() {
    const sound::SoundEngine* sound = soundEngine();
    if (sound == nullptr || !sound->isInitialized()) return;
    for (const sound::SoundEngine::PostedEvent& posted : sound->postedEvents()) {
      if (isMeantSilent(posted.name)) {
        EXPECT_FALSE(posted.inLoadedBank) << posted.name << " is meant silent, yet a bank holds it";
      } else {
        EXPECT_TRUE(posted.inLoadedBank) << posted.name << " posted with no loaded bank holding it";
      }
    }
  }

  // One frame of the application with a fixed step (frameStep): the input,
  // update and render phases, then the frame's input is dropped.
  void step() {
    SystemManager* system = instanceOf<SystemManager>();
    system->handleInput(copyInputEvents());
    system->update(frameStep);
    system->render();
    if (openGL()) drawWindow();
    endFrameInput();
    ++framesStepped;
  }
  // The back-buffer part of the application's frame, then the picture is kept.
  void drawWindow() {
    gfx::Context* device = gfx::getGraphicsContext();
    gfx::makeGlContextCurrent();
    resizeBackBufferIfNeeded();
    device->beginPass(gfx::findRenderTargetSet(hashId("backbuffer")));
    const gfx::Viewport viewport {0.0f, 0.0f, static_cast<float>(getWindowWidth()),
                                  static_cast<float>(getWindowHeight()), 0.0f, 1.0f};
    device->setViewport(viewport);
    instanceOf<SystemManager>()->renderToBackbuffer();
    gfx::flushDrawLists();
    device->endPass();
    gfx::flushFrameBuffers();
    readWindowIntoLastFrame();
    gfx::swapGlBuffers();
  }
  // Into the same buffer every frame: a fresh one each frame was zeroed and,
  // under the sanitizers, mapped anew, about a tenth of a play-through's time.
  void readWindowIntoLastFrame() {
    const int width = static_cast<int>(getWindowWidth());
    const int height = static_cast<int>(getWindowHeight());
    m_lastFrame.resize(static_cast<size_t>(width) * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, m_lastFrame.data());
  }
  // Writes the last frame as a binary PPM (rows top down) for a person to look
  // at; says whether it holds more than one colour (true on the null device,
  // which has no picture).
  bool screenshot(const std::string& name) {
    if (!openGL()) return true;
    const int width = static_cast<int>(getWindowWidth());
    const int height = static_cast<int>(getWindowHeight());
    std::filesystem::create_directories(kScreenshotFolder);
    std::ofstream file(std::filesystem::path(kScreenshotFolder) / (name + ".ppm"), std::ios::binary);
    file << "P6\n" << width << " " << height << "\n255\n";
    for (int row = height - 1; row >= 0; --row)
      file.write(reinterpret_cast<const char*>(m_lastFrame.data() + static_cast<size_t>(row) * width * 3), width * 3);
    std::map<uint32_t, size_t> colours;
    for (size_t i = 0; i + 2 < m_lastFrame.size(); i += 3)
      ++colours[(m_lastFrame[i] << 16) | (m_lastFrame[i + 1] << 8) | m_lastFrame[i + 2]];
    return colours.size() > 1;
  }
  // Light pixels of the last frame inside the entity's screen box: the text
  // of a shown choice (white letters, softened by the menu frame's shade).
  // 0 on the null device.
  int lightPixelsIn(int64_t entity) {
    if (!openGL() || entity < 0) return 0;
    const fv::CmpAABB& box = engine().storyWorld().screenBounds[static_cast<uint64_t>(entity)];
    const Mat4 videoToWindow = invertMat4(engine().windowToVideoMatrix());
    const Vec4 a = fv::transformPoint(videoToWindow, {box.min.x, box.min.y, 0.0f, 1.0f});
    const Vec4 b = fv::transformPoint(videoToWindow, {box.max.x, box.max.y, 0.0f, 1.0f});
    const int width = static_cast<int>(getWindowWidth());
    const int height = static_cast<int>(getWindowHeight());
    int count = 0;
    for (int y = std::max(0, static_cast<int>(std::min(a.y, b.y))); y < std::min(height, static_cast<int>(std::max(a.y, b.y))); ++y) {
      for (int x = std::max(0, static_cast<int>(std::min(a.x, b.x))); x < std::min(width, static_cast<int>(std::max(a.x, b.x))); ++x) {
        // The read-back's rows run bottom up.
        const uint8_t* p = &m_lastFrame[(static_cast<size_t>(height - 1 - y) * width + x) * 3];
        if (std::min({p[0], p[1], p[2]}) >= 150) ++count;
      }
    }
    return count;
  }
  // Steps until the condition holds; false when the wait runs out.
  bool stepUntil(const std::function<bool()>& condition) {
    const uint64_t start = getTimeMs();
    while (!condition()) {
      if (getTimeMs() - start > kWaitLimitMs) return false;
      step();
      sleepMs(1);
    }
    return true;
  }
  // Repeats the action between frames until the node changes or the wait ends.
  bool actUntilNode(const char* node, const std::function<void()>& action) {
    return stepUntil([&] {
      if (atNode(node)) return true;
      action();
      return atNode(node);
    });
  }

  // The shown choice owner whose target (menus) or id (story choices) matches.
  int64_t findChoice(const std::function<bool(const vesk::Choice&, int32_t)>& match, uint64_t skippedMask = 0) {
    fv::World& world = engine().storyWorld();
    for (uint64_t index = engine().firstActiveEntity(); index < world.highWater(); ++index) {
      if ((world.masks[index] & fv::kCmpChoice) == 0 || !world.choices[index]) continue;
      if ((world.masks[index] & skippedMask) != 0) continue;
      if ((world.states[index] & fv::kEntityActive) == 0) continue;
      const fv::CmpAABB& box = world.screenBounds[index];
      if (box.max.x <= box.min.x) continue;
      if (match(*world.choices[index], world.ids[index])) return static_cast<int64_t>(index);
    }
    return -1;
  }
  int64_t menuChoice(const std::string& target) {
    return findChoice([&](const vesk::Choice& choice, int32_t) { return choice.m_target == target; });
  }
  // A story choice by its index; the prompt icons in the corner (interface
  // overlays that carry choices too) are not story choices.
  int64_t storyChoice(int32_t id) {
    return findChoice([&](const vesk::Choice& choice, int32_t choiceId) {
      return choiceId == id && choice.m_target.empty();
    }, fv::kCmpGuiOverlay);
  }
  bool waitForMenuChoice(const std::string& target) {
    return stepUntil([&] { return menuChoice(target) >= 0; });
  }

  // Moves the pointer, no button held, onto the middle of the entity's
  // screen box and leaves it there; returns the place in window pixels.
  Vec2 pointAt(int64_t entity) {
    const fv::CmpAABB& box = engine().storyWorld().screenBounds[static_cast<uint64_t>(entity)];
    const Vec4 video {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, 0.0f, 1.0f};
    const Vec4 window = fv::transformPoint(invertMat4(engine().windowToVideoMatrix()), video);
    InputState& input = inputState();
    input.pointerX = window.x;
    input.pointerY = window.y;
    input.events.push_back(pointerEvent(kPointerMove, window.x, window.y, 0));
    return {window.x, window.y};
  }

  // Waits for the choice to come in as far as a viewer sees it (a frame drew
  // it readable: what the engine judges a click by), points at the entity,
  // lets the hover system find it, then clicks.
  void click(int64_t entity) {
    ASSERT_GE(entity, 0);
    ASSERT_TRUE(stepUntil([&] {
      const fv::World& world = engine().storyWorld();
      const vesk::Choice* choice = world.choices[entity].get();
      return choice == nullptr || fv::isChoiceInViewNow(*choice, getFrameNumber());
    })) << "the choice never came in";
    const Vec2 window = pointAt(entity);
    InputState& input = inputState();
    step();
    step();
    input.pointerX = window.x;
    input.pointerY = window.y;
    input.events.push_back(pointerEvent(kPointerDown, window.x, window.y));
    input.events.push_back(pointerEvent(kPointerUp, window.x, window.y));
    step();
  }
  void clickMenu(const std::string& target) {
    ASSERT_TRUE(waitForMenuChoice(target)) << target;
    click(menuChoice(target));
  }
  // A left-button drag in window pixels: down, one move a frame, up.
  void drag(Vec2 from, Vec2 to, int moves) {
    InputState& input = inputState();
    input.events.push_back(pointerEvent(kPointerDown, from.x, from.y));
    step();
    for (int move = 1; move <= moves; ++move) {
      const float t = static_cast<float>(move) / static_cast<float>(moves);
      const Vec2 at {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
      input.pointerX = at.x;
      input.pointerY = at.y;
      input.events.push_back(pointerEvent(kPointerMove, at.x, at.y));
      step();
    }
    input.events.push_back(pointerEvent(kPointerUp, to.x, to.y));
    step();
  }
  // The mouse moved with no button held, one move a frame.
  void hover(Vec2 from, Vec2 to, int moves) {
    InputState& input = inputState();
    for (int move = 0; move <= moves; ++move) {
      const float t = static_cast<float>(move) / static_cast<float>(moves);
      const Vec2 at {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
      input.pointerX = at.x;
      input.pointerY = at.y;
      input.events.push_back(pointerEvent(kPointerMove, at.x, at.y, 0));
      step();
    }
  }
  // A point of the window given as fractions of its size.
  // The left button held at one place for some frames, then let go away
  // from the picture for as many (a held pointer plays the piano's keys).
  void holdAt(Vec2 at, int frames) {
    InputState& input = inputState();
    input.pointerX = at.x;
    input.pointerY = at.y;
    input.mouseButtons[kMouseRowHeld + kButtonLeft] = 1;
    for (int frame = 0; frame < frames; ++frame) step();
    input.pointerX = -100.0f;
    input.pointerY = -100.0f;
    input.mouseButtons[kMouseRowHeld + kButtonLeft] = 0;
    for (int frame = 0; frame < frames; ++frame) step();
  }

  Vec2 windowPoint(float x, float y) {
    return {x * static_cast<float>(getWindowWidth()), y * static_cast<float>(getWindowHeight())};
  }

  // Escape down for one frame, then up again.
  void pressEscape() {
    inputState().keys[kEscapeKey] = 1;
    step();
    inputState().keys[kEscapeKey] = 0;
    step();
  }
  // The pause key is not taken while a node's clips load (a clip that ends on
  // a busy machine can start the next node's load at any moment): pressed
  // again until the pause menu is up.
  bool openPauseMenu() {
    return stepUntil([&] {
      if (!engine().isPauseMenuOpen() && waitForNodeReady()) pressEscape();
      return engine().isPauseMenuOpen();
    });
  }

  // The story variable as the save would record it.
  int64_t gameVar(const std::string& name) {
    nlohmann::json vars = nlohmann::json::object();
    fv::exportGameVars({name}, vars);
    return vars.value(name, int64_t {-1});
  }

  // The node's clips are ready and the overlay that hid the jump is gone.
  bool waitForNodeReady() {
    return stepUntil([&] {
      return engine().hasFlags(fv::kEngineNodeReady) && !engine().hasFlags(fv::kEngineMenuOverlay);
    });
  }

  bool atNode(const char* node) { return fv::getLastFunction() == node; }
  // The road from the shore a save has come along.
  enum class Road { kLighthouse, kVillage };
  // A save of a first play-through on the road (the lighthouse's unless
  // given), standing at the node named in its scene, for "Continue" to
  // resume, with the viewer's settings (as the settings file keeps them)
  // where given; written before start().
  void writeFirstGameSaveAt(const char* node, int scene, int trust,
                            const nlohmann::json& settings = nlohmann::json::object(), Road road = Road::kLighthouse) {
    nlohmann::json save = {{"playthrough", 1},
                           {"luaFunction", node},
                           {"scene", scene},
                           {"vars",
                            {{"trust", trust},
                             {"lighthouseVisited", road == Road::kLighthouse ? 1 : 0},
                             {"villageVisited", road == Road::kVillage ? 1 : 0},
                             {"ach_keeper_T01", 0},
                             {"CodaToShow", 0}}}};
    if (!settings.empty()) save["settings"] = settings;
    std::ofstream(std::filesystem::path(userFolder.path()) / kSaveFileName) << save.dump();
  }
  void writeLighthouseRoadSaveAt(const char* node, int trust) { writeFirstGameSaveAt(node, 2, trust); }
  bool waitForNode(const char* node) {
    return stepUntil([&] { return atNode(node); });
  }

  test::TempFolder userFolder;
  std::unique_ptr<App> app;
  bool m_windowSystem = false;
  uint64_t framesStepped = 0;
  // The time each stepped frame gives the application: a test may play the
  // film as a slow or a fast machine would.
  float frameStep = kFrameStep;
  std::vector<uint8_t> m_lastFrame;
};

}  // namespace bm::test
