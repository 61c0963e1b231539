#pragma once
// Finding the film's texts (choices, menu options) in a picture of the
// window: where one is drawn around its anchor, and whether it lies inside
// the window.
#include <vector>

#include "support/screen_picture.h"

namespace fw::viewer {

// The least lightness of a text's pixels over a clip, and on a menu's dark panel.
constexpr int kTextOverClip = 185;
constexpr int kTextOnPanel = 90;
// How far a text's channels may spread: over a clip its partial transparency lets the clip's colour through.
constexpr int kTintOverClip = 60;
constexpr int kTintOnPanel = 25;

bool insideWindow(const bm::test::PixelBox& box, int width, int height);

// The text drawn around an anchor: the run of text-like pixels there, and those pixels.
bm::test::PixelBox textBox(const bm::test::ScreenPicture& picture, int x, int y, int reach,
                           std::vector<bool>* marksOut = nullptr, int minimumLightness = kTextOverClip);

// Where the picture behind a row is itself light and grey, texts cannot be told from it.
bool rowTooLightToJudge(const bm::test::ScreenPicture& picture, int y, int reach);

// Marks the whole rows within reach of each centre.
std::vector<bool> rowsAround(const std::vector<int>& centres, int reach, int width, int height);

}  // namespace fw::viewer
