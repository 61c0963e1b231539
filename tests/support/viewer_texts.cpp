/*
 * Decides where texts stand in a grabbed picture from masks of text-like pixels. Masks hold one
 * flag per pixel, row by row, at index row * width + column. textBox narrows such a mask to the
 * run around an anchor, rowTooLightToJudge tells when the background itself would fill it, and
 * rowsAround builds a mask from row centres alone.
 */
#include "support/viewer_texts.h"

#include <algorithm>
#include <utility>

namespace fw::viewer {

bool insideWindow(const bm::test::PixelBox& box, int width, int height) {
  // Leaves two pixels free at each edge: in a width of 1280, left is at least 2 and right at most
  // 1277.
  return box.left > 1 && box.top > 1 && box.right < width - 2 && box.bottom < height - 2;
}

bm::test::PixelBox textBox(const bm::test::ScreenPicture& picture, int x, int y, int reach,
                           std::vector<bool>* marksOut, int minimumLightness) {
  const int width = picture.width;
  const int height = picture.height;
  const bm::test::PixelBox band{0, y - reach, width - 1, y + reach};
  // The tint bound follows the lightness: exactly kTextOverClip gets the wide one, any other value
  // the panel's.
  std::vector<bool> marks = bm::test::textLikePixels(picture, band, minimumLightness,
                                                     minimumLightness == kTextOverClip ? kTintOverClip : kTintOnPanel);
  // A text is centred on its anchor: one found further off is some other mark.
  const bm::test::PixelBox box = bm::test::markedRunAround(marks, width, height, x, y, band, 28, 10, 160);
  if (marksOut != nullptr) {
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column)
        if (row < box.top || row > box.bottom || column < box.left || column > box.right)
          marks[static_cast<std::size_t>(row) * width + column] = false;
    *marksOut = std::move(marks);
  }
  return box;
}

bool rowTooLightToJudge(const bm::test::ScreenPicture& picture, int y, int reach) {
  const std::vector<bool> marks =
      bm::test::textLikePixels(picture, {0, y - reach, picture.width - 1, y + reach}, kTextOverClip, kTintOverClip);
  std::size_t light = 0;
  for (bool mark : marks) light += mark ? 1 : 0;
  // With width 1280 and reach 10 the band has 26880 pixels, so more than 5376 marked ones make it
  // too light.
  return static_cast<double>(light) / (static_cast<double>(picture.width) * (2 * reach + 1)) > 0.2;
}

std::vector<bool> rowsAround(const std::vector<int>& centres, int reach, int width, int height) {
  std::vector<bool> area(static_cast<std::size_t>(width) * height, false);
  for (int y : centres)
    for (int row = std::max(0, y - reach); row <= std::min(height - 1, y + reach); ++row)
      for (int column = 0; column < width; ++column) area[static_cast<std::size_t>(row) * width + column] = true;
  return area;
}

}  // namespace fw::viewer
