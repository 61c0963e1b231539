#version 430 core
// Instanced particle quads: per instance a position (xyz, pixels) and a
// scale and opacity (zw).
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 tex_coord;
layout(location = 2) in vec4 instance_position;
layout(location = 3) in vec4 instance_terms;  // x scale, y opacity

layout(std140, row_major) uniform view_constants {
  mat4 view_projection;
};
uniform float v_flip;

out vec2 vertex_tex_coord;
out float vertex_opacity;

void main() {
  vertex_tex_coord = tex_coord;
  vertex_opacity = instance_terms.y;
  vec3 placed = instance_position.xyz + vec3(position.xy * instance_terms.x, 0.0);
  gl_Position = view_projection * vec4(placed, 1.0);
  gl_Position.y *= v_flip;
}
