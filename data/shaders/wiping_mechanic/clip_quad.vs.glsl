#version 430 core
// Quads already in clip space.
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 tex_coord;

uniform float v_flip;

out vec2 vertex_tex_coord;

void main() {
  vertex_tex_coord = tex_coord;
  gl_Position = position;
  gl_Position.y *= v_flip;
}
