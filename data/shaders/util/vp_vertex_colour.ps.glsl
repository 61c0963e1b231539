#version 430 core
in vec4 vertex_colour;
out vec4 pixel_colour;

void main() { pixel_colour = vertex_colour; }
