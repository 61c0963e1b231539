#version 430 core
// A glyph atlas read as a distance field: transparent below edge.x, solid
// above edge.y. A plain coverage atlas reads the same way, its soft rims
// cut a little. Output is premultiplied.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform draw_constants {
  mat4 world_matrix;
  vec4 tint;
  vec4 edge;
  vec4 unused_a;
  vec4 unused_b;
};
uniform sampler2D texture_0;
out vec4 pixel_colour;

void main() {
  float distance = texture(texture_0, vertex_tex_coord).r;
  float coverage = smoothstep(edge.x, max(edge.y, edge.x + 0.001), distance);
  float alpha = clamp(tint.a, 0.0, 1.0) * coverage;
  pixel_colour = vec4(tint.rgb * alpha, alpha);
}
