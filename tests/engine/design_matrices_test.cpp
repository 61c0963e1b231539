#include "engine/design_matrices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fv {
namespace {

struct WindowCase {
  const char* label;
  float windowWidth, windowHeight;
  float clientX, clientY;  // a client pixel
  float designX, designY;  // where it lands in a 1280 x 720 video
};

TEST(WindowToVideoMatrix, MapsClientPixelsIntoTheBoxedPicture) {
  const WindowCase cases[] = {
      // Same aspect: a plain 2/3 scale, no translation.
      {"1920x1080 corner", 1920, 1080, 1920, 1080, 1280, 720},
      {"1920x1080 centre", 1920, 1080, 960, 540, 640, 360},
      {"1920x1080 origin", 1920, 1080, 0, 0, 0, 0},
      // Square window: the picture is 562.5 high, 218.75 from the top.
      {"1000x1000 centre", 1000, 1000, 500, 500, 640, 360},
      {"1000x1000 picture top", 1000, 1000, 0, 218.75f, 0, 0},
      {"1000x1000 picture bottom", 1000, 1000, 1000, 781.25f, 1280, 720},
      // Wide window: bars left and right; the picture is 800 x 450 starting at x 400.
      {"1600x450 picture left", 1600, 450, 400, 0, 0, 0},
      {"1600x450 centre", 1600, 450, 800, 225, 640, 360},
      {"1600x450 picture right", 1600, 450, 1200, 450, 1280, 720},
  };
  for (const WindowCase& c : cases) {
    const bm::Mat4 matrix = computeWindowToVideoMatrix(c.windowWidth, c.windowHeight, 1280, 720);
    const bm::Vec4 point = transformPoint(matrix, {c.clientX, c.clientY, 0, 1});
    EXPECT_NEAR(point.x, c.designX, 1e-3f) << c.label;
    EXPECT_NEAR(point.y, c.designY, 1e-3f) << c.label;
    EXPECT_EQ(point.z, 0.0f) << c.label;
    EXPECT_EQ(point.w, 1.0f) << c.label;
  }
}

TEST(WindowToVideoMatrix, SameAspectScalesByTwoThirdsWithoutTranslation) {
  const bm::Mat4 matrix = computeWindowToVideoMatrix(1920, 1080, 1280, 720);
  const float expected[16] = {2.0f / 3, 0, 0, 0, 0, 2.0f / 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(matrix.m[i], expected[i], 1e-6f) << "element " << i;
}

TEST(DesignProjections, PerspectiveAgreesWithOrthographicOnThePictureplane) {
  const float sizes[][2] = {{1280, 720}, {1920, 1080}, {1000, 1000}};
  for (const auto& size : sizes) {
    const bm::Mat4 orthographic = computeOrthographicMatrix(size[0], size[1]);
    const bm::Mat4 perspective = computePerspectiveMatrix(size[0], size[1]);
    for (float x : {0.0f, size[0] / 4, size[0] / 2, size[0]}) {
      for (float y : {0.0f, size[1] / 3, size[1]}) {
        const bm::Vec4 flat = transformPoint(orthographic, {x, y, 0, 1});
        const bm::Vec4 deep = transformPoint(perspective, {x, y, 0, 1});
        ASSERT_GT(deep.w, 0.0f);
        EXPECT_NEAR(deep.x / deep.w, flat.x, 1e-4f) << size[0] << "x" << size[1] << " at " << x << "," << y;
        EXPECT_NEAR(deep.y / deep.w, flat.y, 1e-4f) << size[0] << "x" << size[1] << " at " << x << "," << y;
      }
    }
  }
}

TEST(DesignProjections, OrthographicPutsTheVideoCornersOnClipSpaceCorners) {
  const bm::Mat4 matrix = computeOrthographicMatrix(1280, 720);
  const bm::Vec4 topLeft = transformPoint(matrix, {0, 0, 0, 1});
  const bm::Vec4 bottomRight = transformPoint(matrix, {1280, 720, 0, 1});
  EXPECT_FLOAT_EQ(topLeft.x, -1.0f);
  EXPECT_FLOAT_EQ(topLeft.y, 1.0f);
  EXPECT_FLOAT_EQ(bottomRight.x, 1.0f);
  EXPECT_FLOAT_EQ(bottomRight.y, -1.0f);
}

TEST(DesignProjections, PerspectiveHasASixtyDegreeVerticalField) {
  // A point half the video's height above the centre at the camera's
  // distance d sits on the top edge: tan 30 = (H / 2) / d.
  const bm::Mat4 perspective = computePerspectiveMatrix(1280, 720);
  const bm::Vec4 centre = transformPoint(perspective, {640, 360, 0, 1});
  const float distance = centre.w;  // w is the depth in front of the camera
  EXPECT_NEAR(distance, 360.0f / std::tan(3.14159265f / 6.0f), 1e-2f);
  // Nearer the camera, the same offset from the centre looks larger.
  const bm::Vec4 near = transformPoint(perspective, {640, 0, distance / 2, 1});
  EXPECT_GT(near.y / near.w, 1.0f);
}

}  // namespace
}  // namespace fv
