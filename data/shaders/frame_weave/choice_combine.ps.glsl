#version 430 core
// A choice layer over the interface overlay: its blurred copy mixed in by
// the layer's blurriness (float 16), faded by its alpha (17) and tinted by
// its overlay intensity (20-23). Output is premultiplied.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform view_params {
  mat4 param_matrix;
  vec4 layer_terms;        // x blurriness, y alpha
  vec4 overlay_intensity;
  vec4 param_c;
};
uniform sampler2D texture_0;  // the sharp choice layer
uniform sampler2D texture_1;  // the blurred choice layer
out vec4 pixel_colour;

void main() {
  vec4 sharp = texture(texture_0, vertex_tex_coord);
  vec4 blurred = texture(texture_1, vertex_tex_coord);
  vec4 layer = mix(sharp, blurred, clamp(layer_terms.x, 0.0, 1.0)) * overlay_intensity;
  pixel_colour = layer * clamp(layer_terms.y, 0.0, 1.0);
}
