#version 430 core
// A frame without alpha: its colour, fully opaque.
in vec2 vertex_tex_coord;

layout(std140, row_major) uniform decode_constants {
  vec4 colour_multiplier;
};
uniform sampler2D colour_texture;

out vec4 pixel_colour;

void main() {
  pixel_colour = vec4(texture(colour_texture, vertex_tex_coord).rgb, 1.0) * colour_multiplier;
}
