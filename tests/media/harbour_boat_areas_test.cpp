// The harbour's panorama node picks the boat the viewer turns to: its area
// choices, as the built film's story script gives them (fractions of the
// panorama), must lie on the red boats of the panorama clip the build makes,
// read back from the player's output texture under Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "video_test_support.h"

namespace bm::testing {
namespace {

struct Area {
  double left = 1.0, top = 1.0, right = 0.0, bottom = 0.0;  // fractions of the panorama
  int boatTexels = 0;
};

// The areas of the node's choices that give corner points (x1, y1 ... y4).
std::vector<Area> nodeAreas(const std::string& script, const std::string& node) {
  const size_t start = script.find("function " + node + "()");
  if (start == std::string::npos) return {};
  const size_t end = script.find("\nend", start);
  std::string body = script.substr(start, end - start);
  std::replace(body.begin(), body.end(), '\n', ' ');
  std::vector<Area> areas;
  const std::regex corner("\\b([xy])[1-4]\\s*=\\s*([0-9.]+)");
  for (size_t at = body.find("addTextChoice("); at != std::string::npos;) {
    const size_t next = body.find("addTextChoice(", at + 1);
    const std::string call = body.substr(at, next == std::string::npos ? std::string::npos : next - at);
    Area area;
    int corners = 0;
    for (std::sregex_iterator it(call.begin(), call.end(), corner), last; it != last; ++it, ++corners) {
      const double value = std::stod((*it)[2].str());
      if ((*it)[1].str() == "x") {
        area.left = std::min(area.left, value);
        area.right = std::max(area.right, value);
      } else {
        area.top = std::min(area.top, value);
        area.bottom = std::max(area.bottom, value);
      }
    }
    if (corners == 8) areas.push_back(area);
    at = next;
  }
  return areas;
}

// A boat's red hull, apart from the sea, the pier and the huts.
bool boatRed(const std::array<uint8_t, 4>& texel) {
  return texel[0] > 110 && texel[0] > texel[1] + 60 && texel[0] > texel[2] + 60;
}

using HarbourBoatAreasTest = VideoGlTest;

TEST_F(HarbourBoatAreasTest, EachAreaOfTheHarbourPanoramaHoldsOneBoatAndEveryBoatIsInOne) {
  std::ifstream file(std::string(FW_BIN_DIR) + "/data/maple_script/lua/game.lua");
  ASSERT_TRUE(file.good()) << "the film is not built in " << FW_BIN_DIR;
  std::stringstream script;
  script << file.rdbuf();
  std::vector<Area> areas = nodeAreas(script.str(), "node_harbour_pan");
  ASSERT_EQ(areas.size(), 2u) << "the harbour offers two boats";

  WMFVideoPlayer_v2* player = openPlayer(std::string(FW_BIN_DIR) + "/data/videos/pan_wide.mp4", &m_clock);
  ASSERT_TRUE(waitForFirstComposite(*player)) << "error: " << player->hasError();
  const Image picture = readTexture(player->getOutputTexture());
  ASSERT_FALSE(picture.bytes.empty());

  // Below the horizon (the lighthouse on the shore is striped red too).
  int outside = 0;
  for (uint32_t y = picture.height / 2; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      if (!boatRed(picture.at(x, y))) continue;
      const double u = (x + 0.5) / picture.width;
      const double v = (y + 0.5) / picture.height;
      bool inside = false;
      for (Area& area : areas) {
        if (u >= area.left && u <= area.right && v >= area.top && v <= area.bottom) {
          ++area.boatTexels;
          inside = true;
        }
      }
      if (!inside) ++outside;
    }
  }
  for (const Area& area : areas) {
    EXPECT_GT(area.boatTexels, 200) << "the area " << area.left << "," << area.top << " to " << area.right << ","
                                    << area.bottom << " holds no boat";
  }
  EXPECT_LT(outside, 20) << "boat texels outside the areas";
}

}  // namespace
}  // namespace bm::testing
