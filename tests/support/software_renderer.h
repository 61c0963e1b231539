#pragma once
// Makes Mesa's llvmpipe the renderer of the OpenGL contexts made while it is
// in scope, in this process and in the processes it starts, whatever the
// display would give them (a GPU's own driver on a desktop): it sets or
// clears the variables that choose the renderer of a context made as the
// player makes it, through SDL's X11 video, GLX and libglvnd, and puts them
// back at the end. Each is read when a context's display connection or
// screen is set up, so a context made earlier keeps its renderer.
//
// What each does there (Debian 12: libglvnd 1.6, Mesa 22.3):
// - libglvnd's GLX takes the vendor library __GLX_FORCE_VENDOR_LIBRARY_<screen>
//   names, else the one __GLX_VENDOR_LIBRARY_NAME names, else the one the X
//   server names for the screen (a GPU's own, where it has one);
// - Mesa's GLX hands every call to the X server under LIBGL_ALWAYS_INDIRECT
//   (no core profile there), takes its software path under
//   LIBGL_ALWAYS_SOFTWARE, and loads zink (OpenGL over Vulkan) even there
//   where MESA_LOADER_DRIVER_OVERRIDE=zink;
// - on the software path GALLIUM_DRIVER picks llvmpipe or softpipe (whose
//   core profile stops at 3.3);
// - SDL's X11 video makes a GLX context, as the player's does, unless
//   SDL_VIDEO_X11_FORCE_EGL asks for EGL, whose vendor libglvnd chooses by
//   other variables.
// A renderer that still is not llvmpipe (another driver path, no Mesa) is
// for the caller to find in GL_RENDERER.
#include <unistd.h>

#include <deque>
#include <string>
#include <string_view>

#include "support/scoped_variable.h"

namespace bm::test {

class SoftwareRendererChoice {
 public:
  SoftwareRendererChoice() {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view variable(*entry);
      if (variable.starts_with(kForcedVendorPrefix)) {
        m_forcedVendorNames.emplace_back(variable.substr(0, variable.find('=')));
      }
    }
    for (const std::string& name : m_forcedVendorNames) m_variables.emplace_back(name.c_str(), nullptr);
    for (const RendererVariable& variable : kRendererVariables) m_variables.emplace_back(variable.name, variable.value);
  }

 private:
  struct RendererVariable {
    const char* name = nullptr;
    // Null: the variable is cleared.
    const char* value = nullptr;
  };
  static constexpr RendererVariable kRendererVariables[] = {
      {"__GLX_VENDOR_LIBRARY_NAME", "mesa"},
      {"LIBGL_ALWAYS_INDIRECT", nullptr},
      {"LIBGL_ALWAYS_SOFTWARE", "1"},
      {"MESA_LOADER_DRIVER_OVERRIDE", nullptr},
      {"GALLIUM_DRIVER", "llvmpipe"},
      {"SDL_VIDEO_X11_FORCE_EGL", nullptr},
  };
  // Followed by the screen's number; it outranks __GLX_VENDOR_LIBRARY_NAME.
  static constexpr std::string_view kForcedVendorPrefix = "__GLX_FORCE_VENDOR_LIBRARY_";

  // The scoped variables borrow these names: a deque keeps them in place.
  std::deque<std::string> m_forcedVendorNames;
  std::deque<ScopedVariable> m_variables;
};

}  // namespace bm::test
