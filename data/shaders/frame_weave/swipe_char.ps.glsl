#version 430 core
// A glyph of a label or a swipe caption: the atlas gives the coverage, the
// glyph's tint its colour and opacity. Output is premultiplied.
in vec2 vertex_tex_coord;
in vec4 vertex_tint;
uniform sampler2D texture_0;
out vec4 pixel_colour;

void main() {
  float coverage = texture(texture_0, vertex_tex_coord).r;
  float alpha = clamp(vertex_tint.a, 0.0, 1.0) * coverage;
  pixel_colour = vec4(vertex_tint.rgb * alpha, alpha);
}
