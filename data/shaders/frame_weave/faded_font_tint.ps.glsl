#version 430 core
// Interface text that fades with the interface: the glyph atlas gives the
// coverage, the draw colour the tint, and the interface tint of the world
// passes (the "gui" view's parameter block, floats 16-19, which the menu fade
// and the coda's end write) how much of it is left. The fade takes the
// opacity, so a fading label gives way to what lies behind it rather than
// turning dark over it.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform draw_constants {
  mat4 world_matrix;
  vec4 frame_params;
  vec4 colour;
  vec4 pulse_a;
  vec4 pulse_b;
};
layout(std140, row_major) uniform interface_tint {
  vec4 interface_unused[4];
  vec4 interface_fade;  // r, g, b: the fade, written alike; a: a further fade
};
uniform sampler2D texture_0;
out vec4 pixel_colour;

void main() {
  float shown = clamp(max(interface_fade.r, max(interface_fade.g, interface_fade.b)) * interface_fade.a, 0.0, 1.0);
  pixel_colour = vec4(colour.rgb, colour.a * shown * texture(texture_0, vertex_tex_coord).r);
}
