#pragma once
// Dear ImGui frames without a renderer: a context with a built font atlas on
// a 1280 x 720 display, frames that run a drawing function between NewFrame
// and Render, and items pressed the way ImGui's navigation activates them (by
// id), so tests need neither a window nor a mouse.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <utility>

namespace bm::test {

class ImGuiFrames {
 public:
  explicit ImGuiFrames(std::function<void()> draw) : m_draw(std::move(draw)) {
    m_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(1280.0f, 720.0f);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  ~ImGuiFrames() { ImGui::DestroyContext(m_context); }
  ImGuiFrames(const ImGuiFrames&) = delete;
  ImGuiFrames& operator=(const ImGuiFrames&) = delete;

  void frame() {
    ImGui::NewFrame();
    m_draw();
    ImGui::Render();
  }

  // A frame whose drawn text is captured with ImGui's own logging, one line
  // per item. ImGui ends a log at the end of the first window, so this
  // captures the first window the drawing function draws. Collapsed sections
  // stay collapsed.
  std::string frameText() {
    ImGui::NewFrame();
    ImGui::SetClipboardText("");
    ImGui::LogToClipboard(0);
    m_draw();
    ImGui::LogFinish();
    const char* text = ImGui::GetClipboardText();
    ImGui::Render();
    return text ? text : "";
  }

  // The item of that label at the top level of the window is activated in the
  // next frame, which this runs.
  void press(ImGuiWindow* window, const std::string& label) {
    if (window == nullptr) {
      ADD_FAILURE() << "no window holds " << label;
      return;
    }
    ImGui::ActivateItem(window->GetID(label.c_str()));
    frame();
  }

  static ImGuiWindow* window(const char* name) { return ImGui::FindWindowByName(name); }
  // The innermost open popup's window; null when none is open.
  static ImGuiWindow* topPopup() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.OpenPopupStack.Size > 0 ? g.OpenPopupStack.back().Window : nullptr;
  }
  static int openPopupCount() { return ImGui::GetCurrentContext()->OpenPopupStack.Size; }
  // Popup windows drawn in the last frame.
  static int drawnPopupCount() {
    int count = 0;
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
      if ((window->Flags & ImGuiWindowFlags_Popup) != 0 && window->Active) ++count;
    }
    return count;
  }

 private:
  ImGuiContext* m_context = nullptr;
  std::function<void()> m_draw;
};

}  // namespace bm::test
