#pragma once
// Renderer and platform names and the device queries that have real answers
// only on other platforms.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_desc.h"

namespace bm {

struct DeviceInfo {
  std::string manufacturer;
  std::string model;
  std::string cpu;
  std::string os;
  std::string osVersion;
};

// The audio output route; the engine compensates latency only for kind 3.
struct AudioRoute {
  int32_t kind = 0;
  std::string name;
};

struct DeviceTilt {
  int32_t state = 0;
  float tiltY = 0.0f;
  float tiltX = 0.0f;
};

// Exact, case-sensitive match against "none", "auto", "direct3D11", "openGL",
// "metal"; anything else is kRendererNone.
RendererId rendererFromName(std::string_view name);

// The section of "runtime_config.json" this build reads. Film data carries
// its settings under "win32", so that name is kept here.
std::string_view getPlatformName();

const DeviceInfo& getDeviceInfo();  // all empty here
AudioRoute getAudioRoute();         // {0, ""}
DeviceTilt getDeviceTilt();         // no motion sensor: all zero
int32_t getSystemLanguage();        // 1 (a LanguageId)
int32_t getNetworkStatus();         // 1: connected

// No on-demand content service exists here: the tags are dropped and nothing
// is fetched.
bool requestOnDemandResources(std::vector<std::string> tags);

// Opens an http:// or https:// address in the user's browser. Anything else
// (files, other schemes, program names) is refused with false, since the
// address can come from film data.
bool openUrl(std::string_view address);

}  // namespace bm
