#version 430 core
// A glyph of a label or a swipe caption: the atlas gives the coverage, the
// glyph's tint its colour and opacity. A dark outline round the coverage
// keeps the light tint readable over whatever the clip shows. Output is
// premultiplied.
in vec2 vertex_tex_coord;
in vec4 vertex_tint;
flat in vec4 vertex_atlas_bounds;
flat in vec2 vertex_uv_per_pixel;
uniform sampler2D texture_0;
out vec4 pixel_colour;

// Outline reach in layout pixels, and how dark it is at its strongest.
const float kOutlineReach = 4.0;
const float kOutlineOpacity = 0.75;

// Coverage of the glyph's own atlas cell only: the quad reaches past it, and
// the neighbouring cells hold other glyphs.
float coverage(vec2 uv) {
  vec2 inside = step(vertex_atlas_bounds.xy, uv) * step(uv, vertex_atlas_bounds.zw);
  return texture(texture_0, uv).r * inside.x * inside.y;
}

void main() {
  float glyph = coverage(vertex_tex_coord);
  float outline = glyph;
  for (int i = 0; i < 8; ++i) {
    float angle = float(i) * 0.785398;
    vec2 direction = vec2(cos(angle), sin(angle)) * vertex_uv_per_pixel;
    outline = max(outline, coverage(vertex_tex_coord + direction * kOutlineReach));
    outline = max(outline, coverage(vertex_tex_coord + direction * (0.5 * kOutlineReach)));
  }
  float opacity = clamp(vertex_tint.a, 0.0, 1.0);
  float alpha = opacity * glyph;
  float shade = opacity * kOutlineOpacity * outline * (1.0 - alpha);
  pixel_colour = vec4(vertex_tint.rgb * alpha, alpha + shade);
}
