/*
 * Answers the engine's questions about renderer, platform and device, mostly with fixed values,
 * and hands web addresses to SDL. Only openUrl reaches outside the process.
 */
#include "platform/device.h"

#include <SDL.h>

#include <array>
#include <utility>

namespace bm {
namespace {

struct RendererName {
  std::string_view name;
  RendererId id;
};

constexpr std::array<RendererName, 5> kRendererNames = {{
    {"none", kRendererNone},
    {"auto", kRendererAuto},
    {"direct3D11", kRendererDirect3D11},
    {"openGL", kRendererOpenGL},
    {"metal", kRendererMetal},
}};

constexpr std::string_view kPlatformName = "win32";

}  // namespace

RendererId rendererFromName(std::string_view name) {
  for (const RendererName& entry : kRendererNames) {
    if (entry.name == name) return entry.id;
  }
  return kRendererNone;
}

std::string_view getPlatformName() { return kPlatformName; }

const DeviceInfo& getDeviceInfo() {
  // Built on the first call and kept until exit, so the returned reference stays valid between
  // calls.
  static const DeviceInfo info;
  return info;
}

AudioRoute getAudioRoute() { return {}; }
DeviceTilt getDeviceTilt() { return {}; }
int32_t getNetworkStatus() { return 1; }

bool requestOnDemandResources(std::vector<std::string> tags) {
  std::vector<std::string> released = std::move(tags);
  return false;
}

bool openUrl(std::string_view address) {
  const bool web = address.starts_with("http://") || address.starts_with("https://");
  if (!web || address.find('\0') != std::string_view::npos) return false;
  const std::string text(address);
  // SDL reports success as 0, turned into true here.
  return SDL_OpenURL(text.c_str()) == 0;
}

}  // namespace bm
