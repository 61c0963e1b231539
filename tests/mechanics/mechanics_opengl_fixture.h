/*
 * Brings up the window, graphics context, data folder, configuration, resource manager and render
 * states in that order before each test, and takes them down again afterwards. GoogleTest runs
 * TearDown even when SetUp stops early, so two flags and the window pointer record how far the
 * setup came. Much of this state is global to the process, so a test relies on TearDown to leave
 * none of it to the next one.
 */
#pragma once
// An OpenGL device in a hidden window over the source tree's data folder,
// with the built-in render states, for mechanics that draw. Without a display
// or FW_SOURCE_DIR the tests are skipped.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "support/require.h"
#include "framework/app_config.h"
#include "framework/input_state.h"
#include "framework/resource_manager.h"
#include "gfx/graphics_context.h"
#include "gfx/opengl/gl_setup.h"
#include "gfx/render_config.h"
#include "platform/paths.h"
#include "platform/sdl_window.h"

namespace fv::test {

class MechanicsOpenGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("FW_SOURCE_DIR");
    if (source == nullptr) SKIP_UNLESS_REQUIRED() << "FW_SOURCE_DIR is not set (run through CTest)";
    if (!bm::startX11Video()) SKIP_UNLESS_REQUIRED() << "no display: " << SDL_GetError();
    m_videoStarted = true;
    m_desc.flags = 0xF;
    m_desc.renderer = bm::kRendererOpenGL;
    // SDL reads the GL attributes when a window is created, so they must be set before it, from a
    // descriptor already filled in.
    bm::gfx::setGlWindowAttributes(m_desc);
    m_window = SDL_CreateWindow("mechanics test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (m_window == nullptr) SKIP_UNLESS_REQUIRED() << "no OpenGL window: " << SDL_GetError();
    bm::gfx::registerOpenGLBackend();
    bm::gfx::createGraphicsContext(m_window, m_desc);
    // Asking for the OpenGL renderer does not settle which backend was made, so the context itself
    // is asked.
    if (bm::gfx::getGraphicsContext()->getBackendId() != bm::gfx::kBackendOpenGL)
      SKIP_UNLESS_REQUIRED() << "no OpenGL 4.3 core context: " << SDL_GetError();
    // From here on there is global state to undo. No early exit follows, so the flag stands for
    // all the steps below.
    m_ready = true;
    m_previousDataFolder = bm::getDataFolder();
    bm::setDataFolder(source);
    bm::createManagerInstance<bm::AppConfig>()->document() = {{"video_resolution", {{"width", 64}, {"height", 64}}}};
    bm::createResourceManager();
    bm::gfx::createBuiltinStates();
  }

  void TearDown() override {
    // Undone in reverse order, while the graphics context still exists.
    if (m_ready) {
      bm::gfx::destroyRenderConfig();
      bm::destroyResourceManager();
      bm::destroyManagerInstance<bm::AppConfig>();
      bm::setDataFolder(m_previousDataFolder);
    }
    bm::gfx::destroyGraphicsContext();
    bm::gfx::setOpenGLContextFactory(nullptr);
    if (m_window != nullptr) SDL_DestroyWindow(m_window);
    // SDL counts the starts of a subsystem, so a failed start must not be matched by a quit.
    if (m_videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bm::gfx::Context& device() { return *bm::gfx::getGraphicsContext(); }
  // Only the shared frame counter moves; nothing is drawn or presented.
  void nextFrame() { ++bm::inputState().frameNumber; }

  std::string m_previousDataFolder;
  bm::AppDesc m_desc;
  SDL_Window* m_window = nullptr;
  bool m_videoStarted = false;
  bool m_ready = false;
};

}  // namespace fv::test
