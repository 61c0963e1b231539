#version 430 core
// One glyph of a label or a swipe caption per instance. The instance record
// is the glyph entity's 128 bytes of draw data: its world matrix by rows,
// which already places and sizes the unit quad on the glyph, the glyph
// rectangle (x0, y0, width, height / width) in layout pixels, the atlas
// rectangle (u0, v0, width in u) and the glyph's tint.
layout(location = 0) in vec4 position;  // the unit quad, -1..1
layout(location = 1) in vec2 tex_coord;  // its corner, 0..1, v = 0 at the top
layout(location = 2) in vec4 world_row_0;
layout(location = 3) in vec4 world_row_1;
layout(location = 4) in vec4 world_row_2;
layout(location = 5) in vec4 world_row_3;
layout(location = 6) in vec4 glyph_rect;
layout(location = 7) in vec4 atlas_rect;
layout(location = 8) in vec4 tint;
layout(location = 9) in vec4 unused;

layout(std140, row_major) uniform view_constants {
  mat4 view_projection;
};
uniform sampler2D texture_0;  // the glyph atlas
uniform float v_flip;

// Layout pixels the quad reaches past the glyph on every side, room for the
// dark outline that keeps the glyph readable over a bright or busy clip.
const float kOutlineRoom = 5.0;

out vec2 vertex_tex_coord;
out vec4 vertex_tint;
flat out vec4 vertex_atlas_bounds;    // u0, v0, u1, v1 of the glyph's own cell
flat out vec2 vertex_uv_per_pixel;    // atlas units per layout pixel

void main() {
  // The atlas rectangle keeps the glyph's aspect: its height in v follows
  // from its width in u and the atlas's own aspect.
  vec2 atlas = vec2(textureSize(texture_0, 0));
  float atlas_height = atlas_rect.z * glyph_rect.w * (atlas.x / max(atlas.y, 1.0));
  vec2 glyph_size = vec2(glyph_rect.z, glyph_rect.z * glyph_rect.w);
  vec2 grow = vec2(1.0);
  if (glyph_size.x > 0.0 && glyph_size.y > 0.0) grow = (glyph_size + 2.0 * kOutlineRoom) / glyph_size;
  vec2 corner = 0.5 + (tex_coord - 0.5) * grow;
  vertex_tex_coord = atlas_rect.xy + corner * vec2(atlas_rect.z, atlas_height);
  vertex_atlas_bounds = vec4(atlas_rect.xy, atlas_rect.xy + vec2(atlas_rect.z, atlas_height));
  vertex_uv_per_pixel = glyph_size.x > 0.0 ? vec2(atlas_rect.z, atlas_height) / glyph_size : vec2(0.0);
  vertex_tint = tint;

  mat4 world = transpose(mat4(world_row_0, world_row_1, world_row_2, world_row_3));
  gl_Position = view_projection * (world * vec4(position.xy * grow, 0.0, 1.0));
  gl_Position.y *= v_flip;
}
