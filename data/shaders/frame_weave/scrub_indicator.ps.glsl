#version 430 core
// The marker at the start of a scrub curve: a white dot with a ring that
// runs out from it and starts again every second. colour.a is the drag
// target's fade; pulse_b.x carries the indicator's time in seconds.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform draw_constants {
  mat4 world_matrix;
  vec4 frame_params;
  vec4 colour;
  vec4 pulse_a;
  vec4 pulse_b;
};
out vec4 pixel_colour;

void main() {
  float radius = length(vertex_tex_coord * 2.0 - 1.0);  // 0 at the centre, 1 at the quad's edge
  float dot_part = 1.0 - smoothstep(0.25, 0.3, radius);
  float front = 0.3 + 0.65 * fract(max(pulse_b.x, 0.0));
  float ring = (1.0 - smoothstep(0.0, 0.06, abs(radius - front))) * (1.0 - front);
  float alpha = clamp(colour.a, 0.0, 1.0) * clamp(dot_part + ring, 0.0, 1.0);
  pixel_colour = vec4(vec3(alpha), alpha);
}
