#version 430 core
// The picture times the fade colour of the parameter block (floats 16-19):
// black while the coda fades out, white (unchanged) on menu nodes.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform view_params {
  mat4 param_matrix;
  vec4 fade_colour;
  vec4 param_b;
  vec4 param_c;
};
uniform sampler2D texture_0;
out vec4 pixel_colour;

void main() {
  vec4 video = texture(texture_0, vertex_tex_coord);
  pixel_colour = vec4(video.rgb * mix(vec3(1.0), fade_colour.rgb, fade_colour.a), video.a);
}
