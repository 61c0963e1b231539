#include "app/debug_gui_layer.h"

#include <GL/glew.h>
#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include "framework/manager.h"
#include "mechanics/timeline_manager.h"
#include "scripting/lua_manager.h"

namespace bm {
namespace {

// The player's contexts are OpenGL 4.3 or later, core profile.
constexpr const char* kGuiShaderVersion = "#version 330 core";
// Where the windows first appear: the script window at the top left, the
// timeline panel at the top right, so neither starts over the other.
constexpr float kWindowMargin = 8.0f;

}  // namespace

bool DebugGuiLayer::init(SDL_Window* window, void* glContext) {
  if (m_context != nullptr) return true;
  if (window == nullptr || glContext == nullptr) return false;
  m_context = ImGui::CreateContext();
  ImGui::SetCurrentContext(m_context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // a developer layer leaves no files behind
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  m_platformReady = ImGui_ImplSDL2_InitForOpenGL(window, glContext);
  m_rendererReady = m_platformReady && ImGui_ImplOpenGL3_Init(kGuiShaderVersion);
  if (!m_rendererReady) {
    shutdown();
    return false;
  }
  return true;
}

void DebugGuiLayer::shutdown() {
  if (m_context == nullptr) return;
  ImGui::SetCurrentContext(m_context);
  if (m_rendererReady) ImGui_ImplOpenGL3_Shutdown();
  if (m_platformReady) ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(m_context);
  m_context = nullptr;
  m_platformReady = false;
  m_rendererReady = false;
}

void DebugGuiLayer::processEvent(const SDL_Event& event) {
  if (m_context == nullptr) return;
  ImGui::SetCurrentContext(m_context);
  ImGui_ImplSDL2_ProcessEvent(&event);
}

void DebugGuiLayer::beginFrame() {
  ImGui::SetCurrentContext(m_context);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
}

void DebugGuiLayer::drawManagerWindows() {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  if (fv::LuaManager* script = instanceOf<fv::LuaManager>(); script != nullptr && luaWindowOpen) {
    ImGui::SetNextWindowPos(ImVec2(kWindowMargin, kWindowMargin), ImGuiCond_FirstUseEver);
    script->drawDebugWindow(&luaWindowOpen);
  }
  if (fv::TimelineManager* timelines = instanceOf<fv::TimelineManager>(); timelines != nullptr && timelineWindowOpen) {
    ImGui::SetNextWindowPos(ImVec2(display.x - kWindowMargin, kWindowMargin), ImGuiCond_FirstUseEver, ImVec2(1.0f, 0.0f));
    timelines->drawDebugWindow(&timelineWindowOpen);
  }
}

void DebugGuiLayer::endFrame() {
  ImGui::Render();
  // The film's last pipeline may have left colour writes masked; the GUI
  // back-end sets the rest of its state itself and puts it back after.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void DebugGuiLayer::drawFrame() {
  if (m_context == nullptr) return;
  beginFrame();
  drawManagerWindows();
  endFrame();
}

}  // namespace bm
