/*
 * Builds the matrices that take window pixels to video pixels and video pixels to clip space, the
 * latter by an orthographic or a perspective route that agree at z = 0. The builders set chosen
 * cells of a default bm::Mat4 and rely on it starting as the identity.
 */
#include "engine/design_matrices.h"

#include <cmath>

namespace fv {
namespace {

constexpr float kTanThirtyDegrees = 0.57735026919f;

}  // namespace

// Vectors are columns, so the right matrix acts on a point first.
bm::Mat4 multiplyMat4(const bm::Mat4& left, const bm::Mat4& right) {
  bm::Mat4 result;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += left.m[row * 4 + k] * right.m[k * 4 + column];
      result.m[row * 4 + column] = sum;
    }
  }
  return result;
}

bm::Mat4 translationMat4(float x, float y, float z) {
  bm::Mat4 result;
  result.m[3] = x;
  result.m[7] = y;
  result.m[11] = z;
  return result;
}

// The result is not divided by w, so a point sent through the perspective matrix still needs that.
bm::Vec4 transformPoint(const bm::Mat4& matrix, bm::Vec4 point) {
  const float in[4] = {point.x, point.y, point.z, point.w};
  float out[4] = {};
  for (int row = 0; row < 4; ++row) {
    for (int k = 0; k < 4; ++k) out[row] += matrix.m[row * 4 + k] * in[k];
  }
  return {out[0], out[1], out[2], out[3]};
}

bm::Mat4 computeWindowToVideoMatrix(float windowWidth, float windowHeight, float videoWidth, float videoHeight) {
  const float windowAspect = windowWidth / windowHeight;
  const float videoAspect = videoWidth / videoHeight;
  // The fractions of the window's width and height the picture covers.
  float coverX = 1.0f, coverY = 1.0f;
  // A 1920x1200 window showing a 1920x1080 video has aspect 1.6 against 1.78, so coverY is 0.9 and
  // the picture is 1080 high. offsetY is then -60, and window y 60 becomes video y 0. Points on
  // the bars land outside the video's range.
  if (windowAspect / videoAspect < 1.0f) {
    coverY = windowAspect / videoAspect;  // narrower window: bars above and below
  } else if (videoAspect / windowAspect < 1.0f) {
    coverX = videoAspect / windowAspect;  // wider window: bars left and right
  }
  const float pictureWidth = coverX * windowWidth;
  const float pictureHeight = coverY * windowHeight;
  const float offsetX = -(windowWidth - pictureWidth) / 2.0f;
  const float offsetY = -(windowHeight - pictureHeight) / 2.0f;
  const float scaleX = videoWidth / pictureWidth;
  const float scaleY = videoHeight / pictureHeight;
  bm::Mat4 result;
  result.m[0] = scaleX;
  result.m[3] = scaleX * offsetX;
  result.m[5] = scaleY;
  result.m[7] = scaleY * offsetY;
  result.m[10] = 0.0f;
  return result;
}

bm::Mat4 computeOrthographicMatrix(float videoWidth, float videoHeight) {
  bm::Mat4 result;
  result.m[0] = 2.0f / videoWidth;
  result.m[3] = -1.0f;
  result.m[5] = -2.0f / videoHeight;
  result.m[7] = 1.0f;
  result.m[10] = -1.0f;
  return result;
}

bm::Mat4 computePerspectiveMatrix(float videoWidth, float videoHeight) {
  // Half the height spans 30 degrees at this distance: 1080 gives 540 / 0.577, about 935, which
  // puts the near plane at 93.5 and the far plane at 9353.
  const float distance = (videoHeight / 2.0f) / kTanThirtyDegrees;
  const float nearPlane = distance / 10.0f;
  const float farPlane = 10.0f * distance;
  const float right = (videoWidth / videoHeight) * kTanThirtyDegrees * nearPlane;
  const float top = kTanThirtyDegrees * nearPlane;
  bm::Mat4 projection;
  projection.m[0] = nearPlane / right;
  projection.m[5] = -nearPlane / top;
  projection.m[10] = -(farPlane + nearPlane) / (farPlane - nearPlane);
  projection.m[11] = -2.0f * nearPlane * farPlane / (farPlane - nearPlane);
  projection.m[14] = -1.0f;
  projection.m[15] = 0.0f;
  const bm::Mat4 moveBack = translationMat4(0.0f, 0.0f, -distance);
  const bm::Mat4 centre = translationMat4(-videoWidth / 2.0f, -videoHeight / 2.0f, 0.0f);
  return multiplyMat4(multiplyMat4(projection, centre), moveBack);
}

}  // namespace fv
