#version 430 core
// Text laid out from a one-channel glyph atlas: the atlas gives the
// coverage, the draw colour the tint and the fade.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform draw_constants {
  mat4 world_matrix;
  vec4 frame_params;
  vec4 colour;
  vec4 pulse_a;
  vec4 pulse_b;
};
uniform sampler2D texture_0;
out vec4 pixel_colour;

void main() { pixel_colour = vec4(colour.rgb, colour.a * texture(texture_0, vertex_tex_coord).r); }
