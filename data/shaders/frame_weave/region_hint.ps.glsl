#version 430 core
// The hint over an area choice: an amber ring at the area's centre with a
// pulse that swells out of it. The choice systems drive it through the draw
// constants: frame_params.y the pulse clock (seconds), .z the pulse rate
// (how far the pulse swells a second, in ring radii), .w the hint's fade
// (1 shown, falling to 0 once another choice is taken); colour.y and .z the
// selection's progress and length, colour.w the alpha a selected hint keeps;
// pulse_a.x the delay before the first pulse and .y the seconds between
// pulses. Amber stays visible on light and dark pictures alike.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform draw_constants {
  mat4 world_matrix;
  vec4 frame_params;
  vec4 colour;
  vec4 pulse_a;
  vec4 pulse_b;
};
out vec4 pixel_colour;

const vec3 kHintColour = vec3(1.0, 0.72, 0.2);
const float kRingRadius = 0.55;

void main() {
  float radius = length(vertex_tex_coord * 2.0 - 1.0);
  float ring = 1.0 - smoothstep(0.0, 0.1, abs(radius - kRingRadius));

  float pulse = 0.0;
  float since = frame_params.y - pulse_a.x;
  if (since >= 0.0) {
    float spacing = max(pulse_a.y, 0.001);
    float grown = mod(since, spacing) * frame_params.z;
    float pulseRadius = kRingRadius * (1.0 + grown);
    float strength = clamp(1.0 - grown, 0.0, 1.0);
    pulse = strength * (1.0 - smoothstep(0.0, 0.08, abs(radius - pulseRadius)));
  }

  float selected = colour.z > 0.0 ? clamp(colour.y / colour.z, 0.0, 1.0) : 0.0;
  float shown = clamp(frame_params.w, 0.0, 1.0) * mix(1.0, colour.w, selected);
  float alpha = clamp(max(ring, pulse) * shown, 0.0, 1.0);
  pixel_colour = vec4(kHintColour * alpha, alpha);
}
