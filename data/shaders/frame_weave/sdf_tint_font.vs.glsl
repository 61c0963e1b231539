#version 430 core
// Whole texts laid out into glyph quads (unscaled layout pixels), placed by
// the entity's world matrix and the view's projection.
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 tex_coord;

layout(std140, row_major) uniform view_constants {
  mat4 view_projection;
};
layout(std140, row_major) uniform draw_constants {
  mat4 world_matrix;
  vec4 tint;        // colour and alpha
  vec4 edge;        // x distance where the glyph starts, y where it is solid
  vec4 unused_a;
  vec4 unused_b;
};
uniform float v_flip;

out vec2 vertex_tex_coord;

void main() {
  vertex_tex_coord = tex_coord;
  gl_Position = view_projection * (world_matrix * vec4(position.xyz, 1.0));
  gl_Position.y *= v_flip;
}
