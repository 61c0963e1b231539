#version 430 core
// The timeout bar: its shape drains like a clock face while the decision
// time runs out. The draw colour's alpha is the share of the time left (1 at
// the start, 0 at the end): that share of the shape, swept round from the
// top, is drawn whole and the part already spent faintly, the whole fading
// with the time left so that nothing is left once it has run out. The hub of
// the face stays whole.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform draw_constants {
  mat4 world_matrix;
  vec4 frame_params;
  vec4 colour;
  vec4 pulse_a;
  vec4 pulse_b;
};
uniform sampler2D texture_0;
out vec4 pixel_colour;

const float kTurn = 6.2831853;
const float kSpentOpacity = 0.2;
const float kHubRadius = 0.12;  // texture units

void main() {
  vec4 texel = texture(texture_0, vertex_tex_coord);
  float left = clamp(colour.a, 0.0, 1.0);
  vec2 fromCentre = vertex_tex_coord - vec2(0.5);
  float turn = atan(fromCentre.x, fromCentre.y) / kTurn + 0.5;
  bool shown = turn <= left || length(fromCentre) < kHubRadius;
  float opacity = (shown ? 1.0 : kSpentOpacity) * left;
  pixel_colour = vec4(texel.rgb * colour.rgb, texel.a * opacity);
}
