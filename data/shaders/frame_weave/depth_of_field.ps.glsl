#version 430 core
// Blends the picture towards its blurred copy: float 16 the focus depth,
// 20 the focus width, 21 the sharpness, 22 the strength. Without a depth
// source every pixel sits at the focus depth, so only the strength acts.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform view_params {
  mat4 param_matrix;
  vec4 focus;       // x focus depth
  vec4 focus_terms; // x width, y sharpness, z strength
  vec4 param_c;
};
uniform sampler2D texture_0;  // the video
uniform sampler2D texture_1;  // the blurred video
out vec4 pixel_colour;

void main() {
  vec4 sharp = texture(texture_0, vertex_tex_coord);
  vec4 blurred = texture(texture_1, vertex_tex_coord);
  pixel_colour = mix(sharp, blurred, clamp(focus_terms.z, 0.0, 1.0));
}
