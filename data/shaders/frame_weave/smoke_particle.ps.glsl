#version 430 core
// A soft round puff.
in vec2 vertex_tex_coord;
in float vertex_opacity;
out vec4 pixel_colour;

void main() {
  float distance_from_centre = length(vertex_tex_coord - vec2(0.5)) * 2.0;
  float alpha = (1.0 - smoothstep(0.0, 1.0, distance_from_centre)) * vertex_opacity;
  pixel_colour = vec4(vec3(0.85) * alpha, alpha);
}
