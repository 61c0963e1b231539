#version 430 core
// An interaction prompt drawn from a texture: tinted by the draw colour and
// shown as far as the interface fade block says (0 hidden, 1 whole).
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform draw_constants {
  mat4 world_matrix;
  vec4 frame_params;
  vec4 colour;
  vec4 pulse_a;
  vec4 pulse_b;
};
layout(std140) uniform interface_fade {
  vec4 fade;  // x: how far the prompt is shown (0..1), y: fade rate
};
uniform sampler2D texture_0;
out vec4 pixel_colour;

void main() {
  vec4 texel = texture(texture_0, vertex_tex_coord) * colour;
  pixel_colour = vec4(texel.rgb, texel.a * clamp(fade.x, 0.0, 1.0));
}
