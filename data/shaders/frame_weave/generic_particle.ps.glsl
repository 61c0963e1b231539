#version 430 core
// A particle tinted by the emitter's colour block, masked by its texture.
in vec2 vertex_tex_coord;
in float vertex_opacity;
layout(std140, row_major) uniform particle_constants {
  vec4 particle_colour;
};
uniform sampler2D texture_0;
out vec4 pixel_colour;

void main() {
  float mask = texture(texture_0, vertex_tex_coord).a;
  float alpha = particle_colour.a * vertex_opacity * mask;
  pixel_colour = vec4(particle_colour.rgb * alpha, alpha);
}
