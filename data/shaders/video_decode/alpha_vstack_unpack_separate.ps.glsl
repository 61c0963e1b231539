#version 430 core
// As alpha_vstack_unpack, and the alpha also goes to the second target.
in vec2 vertex_tex_coord;

layout(std140, row_major) uniform decode_constants {
  vec4 colour_multiplier;
};
uniform sampler2D colour_texture;

layout(location = 0) out vec4 pixel_colour;
layout(location = 1) out vec4 pixel_alpha;

void main() {
  vec2 colour_coord = vec2(vertex_tex_coord.x, vertex_tex_coord.y * 0.5);
  vec2 alpha_coord = vec2(vertex_tex_coord.x, vertex_tex_coord.y * 0.5 + 0.5);
  vec3 colour = texture(colour_texture, colour_coord).rgb;
  float alpha = texture(colour_texture, alpha_coord).r;
  pixel_colour = vec4(colour, alpha) * colour_multiplier;
  pixel_alpha = vec4(alpha, alpha, alpha, 1.0);
}
