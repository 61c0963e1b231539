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
// The user's language from the locale (LC_ALL, then LC_MESSAGES, then LANG,
// the first that is set and not empty), as a LanguageId; English (1) for the
// C and POSIX locales and for languages the player does not know.
int32_t getSystemLanguage();
// The LanguageId of a locale name such as "fr_FR.UTF-8" or "pt_BR".
int32_t languageFromLocale(std::string_view locale);
int32_t getNetworkStatus();         // 1: connected

// No on-demand content service exists here: the tags are dropped and nothing
// is fetched.
bool requestOnDemandResources(std::vector<std::string> tags);

// Opens an http:// or https:// address in the user's browser. Anything else
// (files, other schemes, program names) is refused with false, since the
// address can come from film data.
bool openUrl(std::string_view address);

}  // namespace bm
