#version 430 core
// As composite_overlay, with the picture behind the interface darkened and
// blurred so its text stands out.
in vec2 vertex_tex_coord;

layout(std140, row_major) uniform view_uniforms {
  vec4 target_info;
  vec4 values;
};
layout(std140, row_major) uniform view_params {
  vec4 overlay_boost;
  vec4 average_colour;
  vec4 overlay_terms;  // x black boost multiplier, y intensity, z menu overlay intensity
  vec4 unused;
};
uniform sampler2D texture_0;  // the video
uniform sampler2D texture_1;  // the interface overlay
uniform sampler2D texture_2;  // the blurred video
out vec4 pixel_colour;

float luminance(vec3 colour) { return dot(colour, vec3(0.2126, 0.7152, 0.0722)); }

// The interface drawn over the video: on dark pictures its colour is lifted
// by the boost, and behind it the black level is raised.
vec3 composite(vec3 video, vec3 blurred, vec4 overlay) {
  float darkness = 1.0 - luminance(average_colour.rgb);
  vec3 overlay_colour = overlay.a > 0.0 ? overlay.rgb / overlay.a : vec3(0.0);
  overlay_colour += overlay_boost.rgb * darkness * overlay_terms.y;
  vec3 base = mix(video, blurred * 0.35, clamp(overlay_terms.z, 0.0, 1.0));
  base += vec3(overlay.a * overlay_terms.x * darkness * 0.1);
  return mix(base, overlay_colour, clamp(overlay.a, 0.0, 1.0));
}

void main() {
  vec3 video = texture(texture_0, vertex_tex_coord).rgb;
  vec3 blurred = texture(texture_2, vertex_tex_coord).rgb;
  vec4 overlay = texture(texture_1, vertex_tex_coord);
  float backdrop = clamp(overlay.a * 1.5, 0.0, 1.0);
  video = mix(video, blurred * 0.25, backdrop * 0.75);
  pixel_colour = vec4(composite(video, blurred, overlay), 1.0);
}
