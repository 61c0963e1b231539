#version 430 core
// Writes transparent black over the pass.
out vec4 pixel_colour;

void main() { pixel_colour = vec4(0.0); }
