#version 430 core
// Writes the layer's depth where its clip shows a picture (alpha above one
// half); the max blend keeps the nearest layer.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform dof_layer {
  mat4 layer_matrix;
  vec4 layer_depth;
  vec4 unused[2];
};
uniform sampler2D texture_0;  // the clip's picture
out vec4 pixel_colour;

void main() {
  float shown = texture(texture_0, vertex_tex_coord).a > 0.5 ? 1.0 : 0.0;
  pixel_colour = vec4(layer_depth.x * shown);
}
