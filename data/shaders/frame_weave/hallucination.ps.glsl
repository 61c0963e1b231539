#version 430 core
// "hallucination": the colour channels part and the picture breathes. The
// intensity timeline scales the effect; param 1 scales the parting.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform special_effect {
  vec4 target;   // width, height, 1 / width, 1 / height
  vec4 clock;    // sin t, cos t, t, noise 0..1
  vec4 values;   // intensity, param 1, param 2, param 3
};
uniform sampler2D texture_0;
out vec4 pixel_colour;

void main() {
  float intensity = clamp(values.x, 0.0, 1.0);
  vec2 centre = vec2(0.5);
  vec2 uv = centre + (vertex_tex_coord - centre) * (1.0 - 0.02 * intensity * (0.5 + 0.5 * clock.x));
  vec2 parting = vec2(clock.y, clock.x) * 6.0 * target.zw * values.y * intensity;
  float red = texture(texture_0, uv + parting).r;
  vec4 middle = texture(texture_0, uv);
  float blue = texture(texture_0, uv - parting).b;
  pixel_colour = vec4(red, middle.g, blue, middle.a);
}
