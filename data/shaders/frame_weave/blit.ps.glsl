#version 430 core
in vec2 vertex_tex_coord;
uniform sampler2D texture_0;
out vec4 pixel_colour;

void main() { pixel_colour = texture(texture_0, vertex_tex_coord); }
