#version 430 core
// A clip under a wipe: shown where the viewer has wiped (the coverage's blue)
// and the mask allows. frame_params.x is the mask's scale about the centre
// (1 - the layer's "Wipe Mask Zoom").
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform draw_constants {
  mat4 world_matrix;
  vec4 frame_params;
  vec4 colour;
  vec4 pulse_a;
  vec4 pulse_b;
};
uniform sampler2D texture_0;  // the clip
uniform sampler2D texture_1;  // the mask
uniform sampler2D texture_2;  // the coverage, the video's size
out vec4 pixel_colour;

void main() {
  vec4 picture = texture(texture_0, vertex_tex_coord);
  float wiped = texture(texture_2, vertex_tex_coord).b;
  float scale = max(frame_params.x, 0.0001);
  vec2 mask_coord = (vertex_tex_coord - 0.5) / scale + 0.5;
  float mask = all(greaterThanEqual(mask_coord, vec2(0.0))) && all(lessThanEqual(mask_coord, vec2(1.0)))
                   ? texture(texture_1, mask_coord).a
                   : 1.0;
  pixel_colour = vec4(picture.rgb, picture.a * wiped * mask);
}
