#version 430 core
// Entity quads in video pixels, placed by the entity's world matrix and the
// view's projection.
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 tex_coord;

layout(std140, row_major) uniform view_constants {
  mat4 view_projection;
};
layout(std140, row_major) uniform draw_constants {
  mat4 world_matrix;
  vec4 frame_params;  // x: frame of an animated texture
  vec4 colour;        // colour multiplier
  vec4 pulse_a;
  vec4 pulse_b;
};
uniform float v_flip;

out vec2 vertex_tex_coord;

void main() {
  vertex_tex_coord = tex_coord;
  gl_Position = view_projection * (world_matrix * position);
  gl_Position.y *= v_flip;
}
