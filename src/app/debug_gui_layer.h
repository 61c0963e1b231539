#pragma once
// The developer GUI over the player's picture: a Dear ImGui context drawn
// with ImGui's own SDL2 and OpenGL 3 back-ends on the window's GL context,
// after the film's frame and before the buffers are swapped. Each frame it
// calls the script and timeline managers' debug-window operations. Only the
// developer host uses it; the player never draws it.
union SDL_Event;
struct SDL_Window;
struct ImGuiContext;

namespace bm {

class DebugGuiLayer {
 public:
  DebugGuiLayer() = default;
  ~DebugGuiLayer() { shutdown(); }
  DebugGuiLayer(const DebugGuiLayer&) = delete;
  DebugGuiLayer& operator=(const DebugGuiLayer&) = delete;

  // Needs the window's GL context to be current. False when the GUI's
  // back-ends could not start (the layer then draws nothing).
  bool init(SDL_Window* window, void* glContext);
  void shutdown();
  bool isReady() const { return m_context != nullptr; }

  // Mouse and keyboard: every window event is shown to the GUI.
  void processEvent(const SDL_Event& event);

  // One GUI frame: begin, the managers' windows, end and draw.
  void drawFrame();
  void beginFrame();
  void drawManagerWindows();
  void endFrame();

  // The windows' open flags; closing a window with its button clears one.
  bool luaWindowOpen = true;
  bool timelineWindowOpen = true;

 private:
  ImGuiContext* m_context = nullptr;
  bool m_platformReady = false;
  bool m_rendererReady = false;
};

}  // namespace bm
