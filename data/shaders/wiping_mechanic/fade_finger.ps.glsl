#version 430 core
// The coverage's decay and bleed over one step: x dt, y bleed (texels the
// coverage spreads a second), z strength (fraction lost a second), w the
// video's aspect (carried).
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform fade_constants {
  vec4 fade;
};
uniform sampler2D texture_0;  // the current coverage
out vec4 pixel_colour;

void main() {
  vec2 texel = 1.0 / vec2(textureSize(texture_0, 0));
  vec2 reach = texel * fade.y * fade.x;
  vec4 centre = texture(texture_0, vertex_tex_coord);
  vec4 around = 0.25 * (texture(texture_0, vertex_tex_coord + vec2(reach.x, 0.0)) +
                        texture(texture_0, vertex_tex_coord - vec2(reach.x, 0.0)) +
                        texture(texture_0, vertex_tex_coord + vec2(0.0, reach.y)) +
                        texture(texture_0, vertex_tex_coord - vec2(0.0, reach.y)));
  vec4 spread = max(centre, around);
  pixel_colour = spread * (1.0 - clamp(fade.z * fade.x, 0.0, 1.0));
}
