#version 430 core
// The scrub curves over the picture: the half-resolution curve target (its
// top-left quarter holds the strokes) with a band of light running out from
// the pulse centre, shown as far as the interface fade lets the prompt show.
// Output is premultiplied.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform draw_constants {
  mat4 world_matrix;
  vec4 frame_params;
  vec4 colour;
  vec4 pulse_a;  // centre x, centre y, phase, range
  vec4 pulse_b;  // width, lower, upper, alpha
};
layout(std140) uniform interface_fade {
  vec4 fade;  // x: how far the prompt is shown (0..1), y: fade rate
};
uniform sampler2D texture_0;  // the scrub-curve target
out vec4 pixel_colour;

void main() {
  float stroke = clamp(texture(texture_0, vertex_tex_coord * 0.5).r, 0.0, 1.0);
  float front = pulse_a.z * pulse_a.w;
  float band = 1.0 - smoothstep(0.0, max(pulse_b.x, 1e-3), abs(distance(vertex_tex_coord, pulse_a.xy) - front));
  float light = mix(pulse_b.y, pulse_b.z, band) * pulse_b.w;
  float alpha = stroke * clamp(fade.x, 0.0, 1.0);
  pixel_colour = vec4(vec3(min(1.0, 0.75 + 0.25 * light)) * alpha, alpha);
}
