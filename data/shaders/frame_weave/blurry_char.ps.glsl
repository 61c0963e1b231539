#version 430 core
// A glyph of a per-character text: the atlas read as a distance field whose
// edge widens with the character's blur, faded by its alpha and by the
// reveal mask, which hides the text left of the mask position with a soft
// edge (a position below 0 hides nothing). Output is premultiplied.
in vec2 vertex_tex_coord;
in vec4 vertex_char_terms;  // x alpha, y blur, z and w the distance-field edges
in vec2 vertex_mask;
uniform sampler2D texture_0;
out vec4 pixel_colour;

const float kMaskSoftness = 0.3;
// The value the font baker gives a glyph's outline (200 of 255). The soft
// edge the two terms describe is laid across it, half inside and half
// outside: laid wholly outside, it thickens every stroke and fills the
// pixel or two between an i's dot and its stem, and between two words.
const float kOutline = 200.0 / 255.0;
// How much further each side of the outline the edge reaches per unit of
// blur (a quarter of the field's range, about two pixels).
const float kBlurSpread = 0.25;

void main() {
  float distance = texture(texture_0, vertex_tex_coord).r;
  float blur = clamp(vertex_char_terms.y, 0.0, 1.0);
  float reach = max(0.5 * abs(vertex_char_terms.w - vertex_char_terms.z), 0.0005) + kBlurSpread * blur;
  float coverage = smoothstep(kOutline - reach, kOutline + reach, distance) * (1.0 - 0.5 * blur);
  float revealed = smoothstep(vertex_mask.y, vertex_mask.y + kMaskSoftness, vertex_mask.x);
  float alpha = clamp(vertex_char_terms.x, 0.0, 1.0) * coverage * revealed;
  pixel_colour = vec4(vec3(alpha), alpha);
}
