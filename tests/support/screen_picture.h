#pragma once
// A picture read back from the screen, and the few measures a viewer-level
// test makes of it: how bright it is, how far two pictures differ, where they
// differ.
#include <cstdint>
#include <string>
#include <vector>

namespace bm::test {

struct ScreenPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // rows from the top, three bytes a pixel

  bool empty() const { return width <= 0 || height <= 0; }
  const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

struct PixelBox {
  int left = 0;
  int top = 0;
  int right = -1;  // inclusive; right < left is an empty box
  int bottom = -1;

  bool empty() const { return right < left || bottom < top; }
  int width() const { return empty() ? 0 : right - left + 1; }
  int height() const { return empty() ? 0 : bottom - top + 1; }
  bool intersects(const PixelBox& other) const {
    return !empty() && !other.empty() && left <= other.right && other.left <= right && top <= other.bottom &&
           other.top <= bottom;
  }
};

std::string describe(const PixelBox& box);

// Pixels whose brightest channel passes the threshold, as a share of the whole picture.
double shareBrighterThan(const ScreenPicture& picture, int threshold);

// Mean absolute difference per channel (0-255) over the picture, sampled on a
// coarse grid so that one moving overlay does not count as a new picture.
double meanDifference(const ScreenPicture& a, const ScreenPicture& b);

// Marks the pixels whose largest channel difference passes the threshold.
std::vector<bool> changedPixels(const ScreenPicture& a, const ScreenPicture& b, int threshold);

// The box of the marked pixels around a point: the run of rows and columns
// holding marks that contains the point (or the nearest marked column, no
// further than reach), where gaps up to the given sizes (the space between
// words, between lines) join runs.
PixelBox markedRunAround(const std::vector<bool>& marks, int width, int height, int x, int y, const PixelBox& within,
                         int columnGap, int rowGap, int reach);

// Marks the pixels that look like the film's texts: nearly grey and at least
// as light as given (over a clip texts are near white, the clips' own colours
// saturated or darker; on a menu's dark panel the options are mid grey).
// A text drawn partly transparent over a coloured clip takes some of its tint: maximumTint allows for it.
std::vector<bool> textLikePixels(const ScreenPicture& picture, const PixelBox& within, int minimumLightness,
                                 int maximumTint);

// Share of the marked pixels whose colour is the same (within the tolerance) in both pictures.
double shareUnchanged(const ScreenPicture& a, const ScreenPicture& b, const std::vector<bool>& marks, int tolerance);

bool savePng(const ScreenPicture& picture, const std::string& path);

}  // namespace bm::test
