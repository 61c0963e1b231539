#version 430 core
// Blends the picture towards its blurred copy by its distance from the focus
// depth: float 16 the focus depth, 19 whether the depth image is a panorama
// (carried), 20 the focus width, 21 the sharpness, 22 the strength. Texture 4
// is the depth image (first channel, 0 to 1); the engine binds the
// mechanic's source there and enables the view only while it has one.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform view_params {
  mat4 param_matrix;
  vec4 focus;       // x focus depth, w panorama flag
  vec4 focus_terms; // x width, y sharpness, z strength, w engine option
  vec4 param_c;     // the panning projection uniforms
};
uniform sampler2D texture_0;  // the video
uniform sampler2D texture_1;  // the blurred video
uniform sampler2D texture_4;  // the depth image
out vec4 pixel_colour;

void main() {
  vec4 sharp = texture(texture_0, vertex_tex_coord);
  vec4 blurred = texture(texture_1, vertex_tex_coord);
  float depth = texture(texture_4, vertex_tex_coord).r;
  // Sharp within half the focus width of the focus depth, blurring beyond
  // it at a rate set by the sharpness.
  float outside = max(abs(depth - focus.x) - 0.5 * focus_terms.x, 0.0);
  float amount = clamp(outside * max(focus_terms.y, 1.0), 0.0, 1.0) * clamp(focus_terms.z, 0.0, 1.0);
  pixel_colour = mix(sharp, blurred, amount);
}
