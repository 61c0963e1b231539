#version 430 core
// One brush stamp. The brush's alpha reaches full strength at the level in x;
// w is the stamp's opacity. Coverage lives in every channel, the wiped
// percentage is read from blue.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform stamp_constants {
  vec4 stamp;  // x alpha level, w opacity
};
uniform sampler2D texture_0;  // the brush
out vec4 pixel_colour;

void main() {
  float brush = texture(texture_0, vertex_tex_coord).a;
  float alpha = clamp(brush / max(stamp.x, 0.0001), 0.0, 1.0) * stamp.w;
  pixel_colour = vec4(1.0, 1.0, 1.0, alpha);
}
