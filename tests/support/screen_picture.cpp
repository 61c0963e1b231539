/*
 * Measures pictures of three bytes per pixel: how bright they are, how far two differ, and where
 * marked pixels lie. changedPixels and textLikePixels give one mark per pixel, row by row;
 * markedRunAround turns such marks into a box, and shareUnchanged uses them as a mask. Comparisons
 * need pictures of equal size and otherwise return a fixed answer without reading pixels.
 */
#include "support/screen_picture.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>

namespace bm::test {

// Both corners belong to the box.
std::string describe(const PixelBox& box) {
  if (box.empty()) return "(nothing)";
  return "(" + std::to_string(box.left) + "," + std::to_string(box.top) + ")-(" + std::to_string(box.right) + "," +
         std::to_string(box.bottom) + ")";
}

double shareBrighterThan(const ScreenPicture& picture, int threshold) {
  if (picture.empty()) return 0.0;
  std::size_t bright = 0;
  // Widened before multiplying, so a large picture does not overflow int.
  const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* pixel = &picture.rgb[i * 3];
    // The brightest channel decides, so pure blue counts as much as white. A value equal to the
    // threshold does not count.
    if (std::max({pixel[0], pixel[1], pixel[2]}) > threshold) ++bright;
  }
  return static_cast<double>(bright) / static_cast<double>(count);
}

double meanDifference(const ScreenPicture& a, const ScreenPicture& b) {
  // 255 is the largest difference possible, so pictures that cannot be compared read as wholly
  // different.
  if (a.empty() || a.width != b.width || a.height != b.height) return 255.0;
  // Samples every eighth pixel both ways: 1920x1080 gives 240 * 135 = 32400 pixels. A change
  // between the grid points goes unseen.
  constexpr int kStep = 8;
  double sum = 0.0;
  std::size_t samples = 0;
  for (int y = 0; y < a.height; y += kStep) {
    for (int x = 0; x < a.width; x += kStep) {
      for (int channel = 0; channel < 3; ++channel) sum += std::abs(int(a.at(x, y)[channel]) - int(b.at(x, y)[channel]));
      samples += 3;
    }
  }
  return sum / static_cast<double>(samples);
}

std::vector<bool> changedPixels(const ScreenPicture& a, const ScreenPicture& b, int threshold) {
  std::vector<bool> marks(static_cast<std::size_t>(a.width) * a.height, false);
  // No marks here means not comparable, not equal.
  if (a.empty() || a.width != b.width || a.height != b.height) return marks;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    int largest = 0;
    for (int channel = 0; channel < 3; ++channel)
      largest = std::max(largest, std::abs(int(a.rgb[i * 3 + channel]) - int(b.rgb[i * 3 + channel])));
    // The channel that changed most decides: a change of 0, 30, 0 is marked at threshold 29 but
    // not at 30.
    marks[i] = largest > threshold;
  }
  return marks;
}

std::vector<bool> textLikePixels(const ScreenPicture& picture, const PixelBox& within, int minimumLightness,
                                 int maximumTint) {
  std::vector<bool> marks(static_cast<std::size_t>(picture.width) * picture.height, false);
  for (int y = std::max(0, within.top); y <= std::min(picture.height - 1, within.bottom); ++y) {
    for (int x = std::max(0, within.left); x <= std::min(picture.width - 1, within.right); ++x) {
      const std::uint8_t* pixel = picture.at(x, y);
      const int lowest = std::min({pixel[0], pixel[1], pixel[2]});
      const int highest = std::max({pixel[0], pixel[1], pixel[2]});
      // Light and nearly grey: with limits 180 and 30, (200,210,220) passes with lowest 200 and
      // spread 20, while (255,255,120) fails on both.
      marks[static_cast<std::size_t>(y) * picture.width + x] = lowest >= minimumLightness && highest - lowest <= maximumTint;
    }
  }
  return marks;
}

namespace {

// The run of occupied entries around the one nearest to the centre, joining
// runs across gaps no longer than maxGap. Empty when nothing is occupied.
std::pair<int, int> runAround(const std::vector<int>& occupancy, int first, int centre, int maxGap, int reach) {
  int nearest = -1;
  for (int distance = 0; distance <= reach && nearest < 0; ++distance) {
    // At equal distance the lower side wins. The centre may lie outside the entries.
    for (int candidate : {centre - distance, centre + distance}) {
      const int index = candidate - first;
      if (index >= 0 && index < static_cast<int>(occupancy.size()) && occupancy[index] > 0) {
        nearest = index;
        break;
      }
    }
  }
  // An end before the start tells the caller that nothing was found.
  if (nearest < 0) return {0, -1};
  int low = nearest;
  int high = nearest;
  // Only occupied entries move the end, so a trailing gap is left out. For 1,0,0,1 walked down
  // from the last entry, maxGap 2 reaches the first and maxGap 1 does not.
  for (int index = nearest - 1, gap = 0; index >= 0 && gap <= maxGap; --index) {
    if (occupancy[index] > 0) {
      low = index;
      gap = 0;
    } else {
      ++gap;
    }
  }
  for (int index = nearest + 1, gap = 0; index < static_cast<int>(occupancy.size()) && gap <= maxGap; ++index) {
    if (occupancy[index] > 0) {
      high = index;
      gap = 0;
    } else {
      ++gap;
    }
  }
  return {first + low, first + high};
}

}  // namespace

// Finds the columns first, then the rows within those columns, so marks beside the run do not
// stretch it vertically. reach limits the sideways search only.
PixelBox markedRunAround(const std::vector<bool>& marks, int width, int height, int x, int y, const PixelBox& within,
                         int columnGap, int rowGap, int reach) {
  PixelBox area{std::max(0, within.left), std::max(0, within.top), std::min(width - 1, within.right),
                std::min(height - 1, within.bottom)};
  if (area.empty()) return {};
  // A column counts when it holds a few marks, so that scattered noise does not join runs.
  std::vector<int> columns(area.width(), 0);
  for (int row = area.top; row <= area.bottom; ++row)
    for (int column = area.left; column <= area.right; ++column)
      if (marks[static_cast<std::size_t>(row) * width + column]) ++columns[column - area.left];
  // A column with a single mark is treated as empty.
  for (int& count : columns) count = count >= 2 ? count : 0;
  const auto [left, right] = runAround(columns, area.left, x, columnGap, reach);
  if (right < left) return {};
  std::vector<int> rows(area.height(), 0);
  for (int row = area.top; row <= area.bottom; ++row)
    for (int column = left; column <= right; ++column)
      if (marks[static_cast<std::size_t>(row) * width + column]) ++rows[row - area.top];
  for (int& count : rows) count = count >= 2 ? count : 0;
  // The area's height as reach lets a y inside the area find any of its rows.
  const auto [top, bottom] = runAround(rows, area.top, y, rowGap, area.height());
  if (bottom < top) return {};
  return {left, top, right, bottom};
}

double shareUnchanged(const ScreenPicture& a, const ScreenPicture& b, const std::vector<bool>& marks, int tolerance) {
  if (a.empty() || a.width != b.width || a.height != b.height) return 0.0;
  std::size_t marked = 0;
  std::size_t same = 0;
  // Marks must match the pictures' pixel count, as they index both.
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (!marks[i]) continue;
    ++marked;
    int largest = 0;
    for (int channel = 0; channel < 3; ++channel)
      largest = std::max(largest, std::abs(int(a.rgb[i * 3 + channel]) - int(b.rgb[i * 3 + channel])));
    if (largest <= tolerance) ++same;
  }
  // Nothing marked gives 0, so an empty mask does not pass for an unchanged picture.
  return marked == 0 ? 0.0 : static_cast<double>(same) / static_cast<double>(marked);
}

bool savePng(const ScreenPicture& picture, const std::string& path) {
  if (picture.empty()) return false;
  // Rows are packed without padding, hence a stride of width * 3.
  return stbi_write_png(path.c_str(), picture.width, picture.height, 3, picture.rgb.data(), picture.width * 3) != 0;
}

}  // namespace bm::test
