/*
 * Pins down the platform queries that have constant answers here, and the two functions that judge
 * a string: the renderer lookup and the address check of openUrl. The refused addresses are the
 * only ones tried, so the test opens nothing.
 */
#include "platform/device.h"

#include <gtest/gtest.h>

namespace bm {
namespace {

TEST(Device, RendererFromNameMatchesExactNamesOnly) {
  struct Case {
    std::string_view name;
    RendererId id;
  };
  // The match is sensitive to case and to spaces, so "opengl" and "auto " give kRendererNone, the
  // same result as the real name "none".
  const Case cases[] = {
      {"none", kRendererNone},     {"auto", kRendererAuto},  {"direct3D11", kRendererDirect3D11},
      {"openGL", kRendererOpenGL}, {"metal", kRendererMetal}, {"", kRendererNone},
      {"Direct3D11", kRendererNone}, {"opengl", kRendererNone}, {"vulkan", kRendererNone},
      {"auto ", kRendererNone},
  };
  for (const Case& c : cases) EXPECT_EQ(rendererFromName(c.name), c.id) << c.name;
}

TEST(Device, PlatformNameIsTheSectionFilmDataCarries) { EXPECT_EQ(getPlatformName(), "win32"); }

TEST(Device, QueriesGiveTheFixedAnswersOfThisPlatform) {
  const DeviceInfo& info = getDeviceInfo();
  EXPECT_TRUE(info.manufacturer.empty());
  EXPECT_TRUE(info.model.empty());
  EXPECT_TRUE(info.cpu.empty());
  EXPECT_TRUE(info.os.empty());
  EXPECT_TRUE(info.osVersion.empty());
  const AudioRoute route = getAudioRoute();
  EXPECT_EQ(route.kind, 0);
  EXPECT_EQ(route.name, "");
  const DeviceTilt tilt = getDeviceTilt();
  EXPECT_EQ(tilt.state, 0);
  EXPECT_EQ(tilt.tiltX, 0.0f);
  EXPECT_EQ(tilt.tiltY, 0.0f);
  EXPECT_EQ(getSystemLanguage(), 1);
  EXPECT_EQ(getNetworkStatus(), 1);
  EXPECT_FALSE(requestOnDemandResources({"scene_01", "scene_02"}));
}

TEST(Device, OpenUrlRefusesAnythingButWebAddresses) {
  const std::string_view refused[] = {
      "", "file:///etc/passwd", "/usr/bin/xterm", "ftp://example.com", "javascript:alert(1)",
      "mailto:a@b.c", "http:/example.com", "example.com", " https://example.com",
  };
  for (std::string_view address : refused) EXPECT_FALSE(openUrl(address)) << address;
  EXPECT_FALSE(openUrl(std::string_view("https://a\0b", 11)));
}

}  // namespace
}  // namespace bm
