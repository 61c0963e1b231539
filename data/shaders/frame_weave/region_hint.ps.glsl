#version 430 core
// The hint over an area choice: a soft white ring around the area's centre,
// shown as far as the interface fade block lets the prompt show.
in vec2 vertex_tex_coord;
layout(std140) uniform interface_fade {
  vec4 fade;  // x: how far the prompt is shown (0..1), y: fade rate
};
out vec4 pixel_colour;

void main() {
  float radius = length(vertex_tex_coord * 2.0 - 1.0);
  float ring = 1.0 - smoothstep(0.0, 0.12, abs(radius - 0.8));
  float alpha = ring * clamp(fade.x, 0.0, 1.0);
  pixel_colour = vec4(vec3(alpha), alpha);
}
