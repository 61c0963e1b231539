#version 430 core
// Instanced particles: per instance a position (xyz, video pixels), a scale
// (xyz, pixels) and an age (x, seconds). The triangle's unit square, (0, 0)
// to (1, 1) in its texture coordinates, carries the particle.
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 tex_coord;
layout(location = 2) in vec4 instance_position;
layout(location = 3) in vec4 instance_scale;
layout(location = 4) in vec4 instance_age;

layout(std140, row_major) uniform view_constants {
  mat4 view_projection;
};
uniform float v_flip;

out vec2 vertex_tex_coord;
out float vertex_age;

void main() {
  vertex_tex_coord = tex_coord;
  vertex_age = instance_age.x;
  vec3 placed = instance_position.xyz + vec3(position.xy * instance_scale.xy, 0.0);
  gl_Position = view_projection * vec4(placed, 1.0);
  gl_Position.y *= v_flip;
}
