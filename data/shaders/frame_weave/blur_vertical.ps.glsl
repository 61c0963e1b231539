#version 430 core
// Nine-tap Gaussian along y.
in vec2 vertex_tex_coord;

layout(std140, row_major) uniform view_uniforms {
  vec4 target_info;  // width, height, 1 / width, 1 / height
  vec4 values;
};
layout(std140, row_major) uniform view_params {
  mat4 param_matrix;
  vec4 blur_offsets;  // x, y: sample spacing in target texels
  vec4 param_b;
  vec4 param_c;
};
uniform sampler2D texture_0;
out vec4 pixel_colour;

const float kWeights[5] = float[](0.2270270270, 0.1945945946, 0.1216216216, 0.0540540541, 0.0162162162);

vec4 blur(vec2 step_size) {
  vec4 sum = texture(texture_0, vertex_tex_coord) * kWeights[0];
  for (int tap = 1; tap < 5; ++tap) {
    sum += texture(texture_0, vertex_tex_coord + step_size * float(tap)) * kWeights[tap];
    sum += texture(texture_0, vertex_tex_coord - step_size * float(tap)) * kWeights[tap];
  }
  return sum;
}

void main() { pixel_colour = blur(vec2(0.0, target_info.w * blur_offsets.y)); }
