#version 430 core
// A wide equirectangular clip seen through the panning camera. Each pixel's
// screen position gets the lens term, goes back through the inverse
// view-projection to a ray, and the ray's longitude and latitude pick the
// clip's texel: the same steps as the panning mechanic's screen-to-panorama
// mapping on the CPU. The screen position is the texture coordinate of the
// clip entity's quad, placed over the video by its world matrix and the
// view's projection like every other clip, so v = 0 lies at the picture's
// top as the mapping expects.
in vec2 vertex_tex_coord;

// The vertex stage's block: the members must match it to link.
layout(std140, row_major) uniform draw_constants {
  mat4 world_matrix;  // the entity's; the camera comes from panning_camera
  // latitude range / 360, longitude range / 180, longitude offset / 180, lens distortion
  vec4 frame_params;
  vec4 colour;
  vec4 pulse_a;
  vec4 pulse_b;
};
// The panning view's own buffer: the transform system rewrites the entity's
// matrix every frame, so the camera travels apart from it.
layout(std140, row_major) uniform panning_camera {
  mat4 inverse_view_projection;
};
uniform sampler2D texture_0;
out vec4 pixel_colour;

const float PI = 3.14159265358979;
// The vertical screen axis is squeezed by this much in the lens term.
const float LENS_ASPECT = 0.565;

void main() {
  vec2 screen = vertex_tex_coord;
  float b = screen.x - 0.5;
  float d = (screen.y - 0.5) * LENS_ASPECT;
  float e = (b * b + d * d) * frame_params.w;
  vec2 lensed = vec2(screen.x == 0.0 ? 0.0 : screen.x + b * e * (1.0 + e),
                     screen.y == 0.0 ? 0.0 : screen.y + d * e * (1.0 + e));
  vec4 p = inverse_view_projection * vec4(2.0 * lensed - 1.0, 0.0, 1.0);
  vec3 ray = normalize(p.xyz / p.w);
  float yaw_fraction = -atan(ray.x, ray.z) / PI;
  float latitude_fraction = 2.0 * asin(clamp(ray.y, -1.0, 1.0)) / PI;
  vec2 panorama = vec2(yaw_fraction * 0.5 / frame_params.x + 0.5,
                       1.0 - (latitude_fraction * 0.5 / frame_params.y + frame_params.z + 0.5));
  pixel_colour = texture(texture_0, panorama);
}
