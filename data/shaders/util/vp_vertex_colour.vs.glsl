#version 430 core
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 colour;

layout(std140, row_major) uniform draw_list_constants {
  mat4 view_projection;
};
uniform float v_flip;

out vec4 vertex_colour;

void main() {
  vertex_colour = colour;
  gl_Position = view_projection * position;
  gl_Position.y *= v_flip;
}
