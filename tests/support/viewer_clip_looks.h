#pragma once
// What the film's clips look like, coarsely: a few small pictures a second of
// each clip, decoded by the ffmpeg tool from the film's own files. A viewer
// tells one place of the story from another by what the picture shows; the
// play-through does the same by asking which node's clip the screen is
// nearest to, so a mechanic that moves a node's own picture (a drag, a pan, a
// wipe) is not taken for the next node.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/viewer_film_layout.h"
#include "support/screen_picture.h"

namespace fw::viewer {

constexpr int kLookWidth = 32;
constexpr int kLookHeight = 18;
constexpr int kLookFramesPerSecond = 4;

using Look = std::vector<std::uint8_t>;  // kLookWidth x kLookHeight, three bytes a pixel

struct ClipLook {
  std::vector<Look> frames;
  bool empty() const { return frames.empty(); }
};

// The file a clip name of the story script plays: packed clips are read from
// their packed file, and the registry's "high" set names where a clip lies; a
// clip it does not place is opened under the film's videos folder.
inline std::filesystem::path clipFile(const std::filesystem::path& dataFolder, std::string clipName) {
  const nlohmann::json registry = readJson(dataFolder / "config/resource_registry.json");
  const std::string base = std::filesystem::path(clipName).filename().string();
  if (registry.is_object() && registry.contains("packed_videos") && registry["packed_videos"].contains(base)) {
    std::string packed = registry["packed_videos"][base].value("packed_file", "");
    for (char& c : packed)
      if (c == '\\') c = '/';
    const std::string videos = "data/videos/";
    if (packed.rfind(videos, 0) == 0) clipName = packed.substr(videos.size());
  }
  const std::string key = "data/videos/" + clipName;
  if (registry.is_object() && registry.contains("high") && registry["high"].contains(key)) {
    const nlohmann::json& entry = registry["high"][key];
    if (entry.value("fetch", "") == "disk" && entry.contains("path"))
      return dataFolder.parent_path() / entry.value("path", "");
  }
  return dataFolder / "videos" / clipName;
}

// The part of a panorama clip its opening view shows, as an ffmpeg crop (the
// lens bends the edges a little; a look is too coarse to see it).
inline std::string panoramaCrop(const PanoramaView& view, double aspect) {
  constexpr double kPi = 3.14159265358979;
  const double across = 2.0 * std::atan(std::tan(view.fov * kPi / 360.0) * aspect) * 180.0 / kPi;
  const double width = std::min(1.0, across / view.longitudeSpan);
  const double height = std::min(1.0, view.fov / view.latitudeSpan);
  const double centreX = view.yaw / view.longitudeSpan;
  const double centreY = 0.5 - view.pitch / view.latitudeSpan;
  const auto fraction = [](double value) { return std::to_string(std::clamp(value, 0.0, 1.0)); };
  return "crop=iw*" + fraction(width) + ":ih*" + fraction(height) + ":iw*" + fraction(centreX - width / 2.0) +
         ":ih*" + fraction(centreY - height / 2.0) + ",";
}

// crop: an ffmpeg filter (ending in a comma) that picks the part of the clip the screen shows.
inline ClipLook decodeClipLook(const std::filesystem::path& file, const std::string& crop = {}) {
  ClipLook look;
  const std::string command = "ffmpeg -v error -nostdin -i '" + file.string() + "' -vf " + crop + "fps=" +
                              std::to_string(kLookFramesPerSecond) + ",scale=" + std::to_string(kLookWidth) + ":" +
                              std::to_string(kLookHeight) + ":flags=area -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return look;
  Look frame(static_cast<std::size_t>(kLookWidth) * kLookHeight * 3);
  while (std::fread(frame.data(), 1, frame.size(), pipe) == frame.size()) look.frames.push_back(frame);
  pclose(pipe);
  return look;
}

// The screen shrunk to a look: each cell the mean of its block of pixels.
inline Look lookOf(const bm::test::ScreenPicture& picture) {
  Look look(static_cast<std::size_t>(kLookWidth) * kLookHeight * 3, 0);
  if (picture.empty()) return look;
  for (int cellY = 0; cellY < kLookHeight; ++cellY)
    for (int cellX = 0; cellX < kLookWidth; ++cellX) {
      const int left = cellX * picture.width / kLookWidth, right = (cellX + 1) * picture.width / kLookWidth;
      const int top = cellY * picture.height / kLookHeight, bottom = (cellY + 1) * picture.height / kLookHeight;
      long sum[3] = {0, 0, 0};
      long count = 0;
      for (int y = top; y < bottom; y += 2)
        for (int x = left; x < right; x += 2) {
          const std::uint8_t* pixel = picture.at(x, y);
          for (int channel = 0; channel < 3; ++channel) sum[channel] += pixel[channel];
          ++count;
        }
      for (int channel = 0; channel < 3; ++channel)
        look[(static_cast<std::size_t>(cellY) * kLookWidth + cellX) * 3 + channel] =
            static_cast<std::uint8_t>(count > 0 ? sum[channel] / count : 0);
    }
  return look;
}

inline double lookDifference(const Look& a, const Look& b) {
  double total = 0.0;
  for (std::size_t index = 0; index < a.size() && index < b.size(); ++index)
    total += a[index] > b[index] ? a[index] - b[index] : b[index] - a[index];
  return a.empty() ? 0.0 : total / static_cast<double>(a.size());
}

// How far the screen is from the nearest moment of the clip (mean per channel, 0-255).
inline double distanceToClip(const Look& screen, const ClipLook& clip) {
  double nearest = std::numeric_limits<double>::max();
  for (const Look& frame : clip.frames) nearest = std::min(nearest, lookDifference(screen, frame));
  return nearest;
}

// The share of the clip's moments that are lit: a clip dark of its own (the
// credits' first picture) is not a black screen's fault.
inline bool clipHasDarkMoments(const ClipLook& clip, double litShare, int nearBlack) {
  for (const Look& frame : clip.frames) {
    int lit = 0;
    for (std::size_t cell = 0; cell + 2 < frame.size(); cell += 3)
      if (std::max({frame[cell], frame[cell + 1], frame[cell + 2]}) > nearBlack) ++lit;
    if (lit < litShare * kLookWidth * kLookHeight) return true;
  }
  return false;
}

}  // namespace fw::viewer
