#version 430 core
// Copies the wipe rectangle's coverage into the reduction texture, whose mips
// then average it.
in vec2 vertex_tex_coord;
uniform sampler2D texture_0;  // the current coverage
out vec4 pixel_colour;

void main() {
  pixel_colour = texture(texture_0, vertex_tex_coord);
}
