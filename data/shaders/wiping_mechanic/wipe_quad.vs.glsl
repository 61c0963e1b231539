#version 430 core
// Quads in video pixels: the draw's own matrix, then the video's orthographic
// projection.
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 tex_coord;

layout(std140, row_major) uniform wipe_projection {
  mat4 projection;
};
layout(std140, row_major) uniform draw_constants {
  mat4 world;
};

uniform float v_flip;

out vec2 vertex_tex_coord;

void main() {
  vertex_tex_coord = tex_coord;
  gl_Position = projection * (world * position);
  gl_Position.y *= v_flip;
}
