#version 430 core
// A vertically stacked frame: colour in the upper half, alpha (as grey) in
// the lower half. The output is half as tall as the frame.
in vec2 vertex_tex_coord;

layout(std140, row_major) uniform decode_constants {
  vec4 colour_multiplier;
};
uniform sampler2D colour_texture;

out vec4 pixel_colour;

void main() {
  vec2 colour_coord = vec2(vertex_tex_coord.x, vertex_tex_coord.y * 0.5);
  vec2 alpha_coord = vec2(vertex_tex_coord.x, vertex_tex_coord.y * 0.5 + 0.5);
  vec3 colour = texture(colour_texture, colour_coord).rgb;
  float alpha = texture(colour_texture, alpha_coord).r;
  pixel_colour = vec4(colour, alpha) * colour_multiplier;
}
