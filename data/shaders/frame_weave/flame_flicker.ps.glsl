#version 430 core
// "flame_flicker": warm light whose brightness follows the noise term. The
// intensity timeline scales the flicker; param 1 scales the warmth.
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
  vec4 video = texture(texture_0, vertex_tex_coord);
  float flicker = mix(1.0, 0.75 + 0.5 * clock.w, intensity);
  vec3 warm = mix(vec3(1.0), vec3(1.15, 0.95, 0.75), intensity * clamp(values.y, 0.0, 1.0));
  pixel_colour = vec4(clamp(video.rgb * warm * flicker, 0.0, 1.0), video.a);
}
