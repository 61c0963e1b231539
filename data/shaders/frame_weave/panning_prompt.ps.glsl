#version 430 core
// A pan-limit indicator: a white glow that grows toward the pulse centre, which
// lies just outside the picture edge the indicator stands on. colour.a is the
// panning system's fade by the distance to the limit.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform draw_constants {
  mat4 world_matrix;
  vec4 frame_params;
  vec4 colour;
  vec4 pulse_a;  // centre x, centre y, phase, range
  vec4 pulse_b;  // width, lower, upper, alpha
};
out vec4 pixel_colour;

void main() {
  float glow = clamp(1.0 - length(vertex_tex_coord - pulse_a.xy), 0.0, 1.0);
  pixel_colour = vec4(colour.rgb, colour.a * glow * glow);
}
