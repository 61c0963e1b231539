#version 430 core
// One clip layer's quad through its projected world matrix (identity until
// the layer has a transform: the quad then covers the whole target).
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 tex_coord;

layout(std140, row_major) uniform dof_layer {
  mat4 layer_matrix;
  vec4 layer_depth;  // the layer's depth in every component
  vec4 unused[2];
};

uniform float v_flip;

out vec2 vertex_tex_coord;

void main() {
  vertex_tex_coord = tex_coord;
  gl_Position = layer_matrix * position;
  gl_Position.y *= v_flip;
}
