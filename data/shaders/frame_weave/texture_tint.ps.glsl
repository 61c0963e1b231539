#version 430 core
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

void main() { pixel_colour = texture(texture_0, vertex_tex_coord) * colour; }
