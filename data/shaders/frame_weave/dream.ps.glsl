#version 430 core
// "dream": the picture drifts gently and glows softly. The intensity
// timeline scales the whole effect; param 1 scales the drift.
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
  vec2 uv = vertex_tex_coord;
  vec2 drift = vec2(sin(clock.z * 0.7 + uv.y * 6.0), cos(clock.z * 0.5 + uv.x * 5.0));
  uv += drift * 4.0 * target.zw * values.y * intensity;
  vec4 sharp = texture(texture_0, uv);
  vec4 glow = vec4(0.0);
  for (int i = -2; i <= 2; ++i) {
    for (int j = -2; j <= 2; ++j) glow += texture(texture_0, uv + vec2(i, j) * 3.0 * target.zw);
  }
  glow /= 25.0;
  vec3 colour = mix(sharp.rgb, max(sharp.rgb, glow.rgb) * 1.1, 0.6 * intensity);
  pixel_colour = vec4(colour, sharp.a);
}
