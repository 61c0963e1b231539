// The developer GUI over the film's frame on the OpenGL device: the script
// window "Lua" and the timeline panel draw over the picture (their pixels
// differ from the frame under them, the rest of the frame is untouched), the
// jump popup opens, and window events reach the GUI through the window pump.
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/debug_gui_layer.h"
#include "engine/film_opengl_fixture.h"
#include "mechanics/timeline_manager.h"
#include "mechanics/timeline_properties.h"
#include "platform/event_pump.h"
#include "scripting/lua_manager.h"
#include "scripting/lua_state.h"
#include "scripting/node_graph.h"
#include "scripting/script_debug_window.h"
#include "scripting/script_loading.h"

namespace fv::testing {
namespace {

constexpr float kFrameStep = 1.0f / 60.0f;
// Window borders are drawn with anti-aliasing that may reach this far out.
constexpr int kEdgeMargin = 2;

struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;  // exclusive
  int bottom = 0;
};

class DebugGuiLayerOpenGLTest : public FilmOpenGLTest {
 protected:
  void SetUp() override {
    FilmOpenGLTest::SetUp();
    if (!m_ready) return;
    createLuaState();
    resetNodeGraphForTesting();
    setStoryFolderName("maple_script");  // the built film's "game.lua"
    m_script = createLuaManager();
    m_script->init();
    m_script->setEngineHooks(&engine());
    m_script->setCurrentNode("node_shore");
    m_timelines = bm::createManagerInstance<TimelineManager>();
    m_timelines->init();
    int32_t count = 0;
    const bm::Vec2 graph[] = {{0.0f, 0.0f}, {1.0f, 1.0f}};
    const AnimFloats values[] = {AnimFloats{}, AnimFloats{}};
    m_timelines->world()->createTimeline(timelinePropertyId("Inertia"), -1, {}, {}, graph, values, count);
    ASSERT_TRUE(m_layer.init(SDL_GL_GetCurrentWindow(), SDL_GL_GetCurrentContext()));
  }

  void TearDown() override {
    m_layer.shutdown();
    if (m_timelines != nullptr) {
      m_timelines->shutdown();
      bm::destroyManagerInstance<TimelineManager>();
    }
    if (m_script != nullptr) destroyLuaManager();
    closeLuaState();
    resetNodeGraphForTesting();
    setStoryFolderName("");
    FilmOpenGLTest::TearDown();
  }

  // The film's frame: a known colour under whatever the render graph draws.
  void drawFilmFrame() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0.2f, 0.45f, 0.7f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    engine().buildViewList(world());
    graph().render(engine(), false, kVideoWidth, kVideoHeight);
    device().beginPass(bm::gfx::findRenderTargetSet(bm::hashId("backbuffer")));
    graph().renderToBackbuffer(kVideoWidth, kVideoHeight, kVideoWidth, kVideoHeight, true);
    device().endPass();
  }

  // Film frames with the GUI over them, as the host draws them; the GUI
  // needs a frame or two to size its windows before it shows them.
  std::vector<uint8_t> drawFramesWithGui(int count) {
    for (int frame = 0; frame < count; ++frame) {
      drawFilmFrame();
      m_layer.drawFrame();
    }
    return readBackBuffer();
  }

  static PixelRect windowRect(const char* name) {
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    if (window == nullptr) return {};
    const auto clampX = [](float x) { return std::clamp(static_cast<int>(x), 0, kVideoWidth); };
    const auto clampY = [](float y) { return std::clamp(static_cast<int>(y), 0, kVideoHeight); };
    return {clampX(window->Pos.x), clampY(window->Pos.y), clampX(window->Pos.x + window->Size.x),
            clampY(window->Pos.y + window->Size.y)};
  }

  static bool samePixel(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * kVideoWidth + x) * 4;
    return std::equal(a.begin() + at, a.begin() + at + 3, b.begin() + at);
  }

  // Share of the rectangle's pixels that differ between the two pictures.
  static double changedShare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const PixelRect& rect) {
    int changed = 0;
    int total = 0;
    for (int y = rect.top; y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x, ++total) changed += samePixel(a, b, x, y) ? 0 : 1;
    }
    return total == 0 ? 0.0 : static_cast<double>(changed) / total;
  }

  // Pixels clear of the rectangle (by the margin) that differ.
  static int changedOutside(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const PixelRect& rect) {
    int changed = 0;
    for (int y = 0; y < kVideoHeight; ++y) {
      for (int x = 0; x < kVideoWidth; ++x) {
        const bool near = x >= rect.left - kEdgeMargin && x < rect.right + kEdgeMargin &&
                          y >= rect.top - kEdgeMargin && y < rect.bottom + kEdgeMargin;
        if (!near && !samePixel(a, b, x, y)) ++changed;
      }
    }
    return changed;
  }

  LuaManager* m_script = nullptr;
  TimelineManager* m_timelines = nullptr;
  bm::DebugGuiLayer m_layer;
};

TEST_F(DebugGuiLayerOpenGLTest, EachWindowDrawsOverTheFilmFrameAndNowhereElse) {
  if (!m_ready) return;
  drawFilmFrame();
  const std::vector<uint8_t> film = readBackBuffer();

  const struct {
    const char* window;
    bool luaOpen;
    bool timelinesOpen;
  } cases[] = {{kLuaWindowName, true, false}, {"Timeline Manager", false, true}};
  for (const auto& test : cases) {
    m_layer.luaWindowOpen = test.luaOpen;
    m_layer.timelineWindowOpen = test.timelinesOpen;
    const std::vector<uint8_t> withGui = drawFramesWithGui(3);
    const ImGuiWindow* window = ImGui::FindWindowByName(test.window);
    ASSERT_NE(window, nullptr) << test.window;
    EXPECT_TRUE(window->Active) << test.window;
    const PixelRect rect = windowRect(test.window);
    ASSERT_GT(rect.right - rect.left, 0) << test.window;
    ASSERT_GT(rect.bottom - rect.top, 0) << test.window;
    EXPECT_GT(changedShare(film, withGui, rect), 0.9) << test.window;
    EXPECT_EQ(changedOutside(film, withGui, rect), 0) << test.window;
  }

  // Both at once; the film's own frame is the same as before afterwards.
  m_layer.luaWindowOpen = true;
  m_layer.timelineWindowOpen = true;
  drawFramesWithGui(2);
  EXPECT_TRUE(ImGui::FindWindowByName(kLuaWindowName)->Active);
  EXPECT_TRUE(ImGui::FindWindowByName("Timeline Manager")->Active);
  drawFilmFrame();
  EXPECT_EQ(readBackBuffer(), film);
}

TEST_F(DebugGuiLayerOpenGLTest, JumpPopupOpensOverTheFilm) {
  if (!m_ready) return;
  m_layer.timelineWindowOpen = false;
  drawFramesWithGui(2);
  ImGuiWindow* lua = ImGui::FindWindowByName(kLuaWindowName);
  ASSERT_NE(lua, nullptr);
  ImGui::ActivateItem(lua->GetID(kJumpButtonLabel));
  drawFramesWithGui(2);
  ImGuiContext& context = *ImGui::GetCurrentContext();
  ASSERT_EQ(context.OpenPopupStack.Size, 1);
  ASSERT_NE(context.OpenPopupStack[0].Window, nullptr);
  EXPECT_TRUE(context.OpenPopupStack[0].Window->Active);
  // The sample film's scenes are listed.
  EXPECT_FALSE(nodeGraph().sceneLists.empty());
}

TEST_F(DebugGuiLayerOpenGLTest, WindowEventsReachTheGuiThroughTheWindowPump) {
  if (!m_ready) return;
  SDL_Event text {};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
  text.text.text[0] = 'q';
  ASSERT_EQ(SDL_PushEvent(&text), 1);
  SDL_Event wheel {};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = text.text.windowID;
  wheel.wheel.y = 1;
  ASSERT_EQ(SDL_PushEvent(&wheel), 1);

  EXPECT_TRUE(bm::pumpEvents([this](const SDL_Event& event) { m_layer.processEvent(event); }));
  const ImGuiIO& io = ImGui::GetIO();
  ASSERT_EQ(io.InputQueueCharacters.Size, 1);
  EXPECT_EQ(io.InputQueueCharacters[0], 'q');
  EXPECT_GT(io.MouseWheel, 0.0f);
}

}  // namespace
}  // namespace fv::testing
