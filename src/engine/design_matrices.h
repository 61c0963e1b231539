#pragma once
// The engine's design-space matrices. Design space is the story video's own
// pixel grid (video size); matrices are row-major, rows stored one after the
// other, and transform column vectors.
#include "framework/math_types.h"

namespace fv {

// Client pixels of a window to design pixels of the picture letter- or
// pillar-boxed into it; z becomes 0.
bm::Mat4 computeWindowToVideoMatrix(float windowWidth, float windowHeight, float videoWidth, float videoHeight);

// Design pixel (0, 0) to the top-left corner of clip space, (W, H) to the bottom-right.
bm::Mat4 computeOrthographicMatrix(float videoWidth, float videoHeight);

// A 60-degree vertical field of view whose z = 0 plane lands exactly where the
// orthographic matrix puts it: P x B x A, A moving the camera back to the
// distance at which the video's height fills the view, B centring the video.
bm::Mat4 computePerspectiveMatrix(float videoWidth, float videoHeight);

bm::Mat4 multiplyMat4(const bm::Mat4& left, const bm::Mat4& right);
bm::Mat4 translationMat4(float x, float y, float z);
// (x, y, z, w) through a row-major matrix.
bm::Vec4 transformPoint(const bm::Mat4& matrix, bm::Vec4 point);

}  // namespace fv
