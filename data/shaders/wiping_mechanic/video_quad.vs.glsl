#version 430 core
// Quads in video pixels through the video's orthographic projection.
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 tex_coord;

layout(std140, row_major) uniform wipe_projection {
  mat4 projection;
};

uniform float v_flip;

out vec2 vertex_tex_coord;

void main() {
  vertex_tex_coord = tex_coord;
  gl_Position = projection * position;
  gl_Position.y *= v_flip;
}
