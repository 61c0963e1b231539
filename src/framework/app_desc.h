#pragma once
#include <cstdint>

namespace bm {

class App;

// Which render back-end to create; the names are those of the "-gfx" option.
enum RendererId : int32_t {
  kRendererNone = 0,
  kRendererAuto = 1,
  kRendererDirect3D11 = 2,
  kRendererOpenGL = 3,
  kRendererMetal = 4,
};

// The renderers that make the OpenGL back-end (Direct3D 11 does not exist
// here); every other one runs on the null device and has no window.
constexpr bool rendererUsesOpenGL(RendererId renderer) {
  return renderer == kRendererAuto || renderer == kRendererDirect3D11 || renderer == kRendererOpenGL;
}

// Bits of AppDesc::flags.
enum AppFlags : uint32_t {
  kAppFlagDepthStencil = 0x2,  // the GL framebuffer gets 24 depth and 8 stencil bits
  kAppFlagVsync = 0x8,
  kAppFlagFullscreen = 0x10,
};

// The application descriptor: filled by createApplication, then by the saved
// window geometry and the command line.
struct AppDesc {
  App* app = nullptr;
  const char* name = "Tavro";  // per-user sub-folder, window title
  uint32_t flags = 0xF;
  uint32_t refreshRate = 60;
  int32_t width = 1280, height = 720;  // client size
  int32_t x = 0, y = 0;
  int32_t screen = 0;
  int32_t scale = 1;
  bool maximised = false;
  uint32_t sampleCount = 1;
  uint32_t bufferCount = 2;
  RendererId renderer = kRendererAuto;
};

}  // namespace bm
