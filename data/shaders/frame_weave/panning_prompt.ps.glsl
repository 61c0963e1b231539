#version 430 core
// A pan-limit indicator: a white glow about the middle of the picture edge
// the indicator stands on (the quad's centre; its outer half lies off the
// picture). It fades to nothing well inside the quad, so no edge of the quad
// ever shows. colour.a is the panning system's fade by the distance to the
// limit; the pulse centre, just past the quad's inner side, says which way
// the picture lies, and the glow reaches a little further that way.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform draw_constants {
  mat4 world_matrix;
  vec4 frame_params;
  vec4 colour;
  vec4 pulse_a;  // centre x, centre y, phase, range
  vec4 pulse_b;  // width, lower, upper, alpha
};
out vec4 pixel_colour;

void main() {
  vec2 offset = vertex_tex_coord - 0.5;
  vec2 inward = pulse_a.xy - 0.5;
  inward = dot(inward, inward) > 0.0 ? normalize(inward) : vec2(0.0);
  // An ellipse about the edge's middle: 0.48 of the quad into the picture,
  // 0.45 across and outward, so the glow is gone before any quad side.
  float along = dot(offset, inward);
  float across = length(offset - along * inward);
  float reach = length(vec2(along / (along > 0.0 ? 0.48 : 0.45), across / 0.45));
  float glow = 1.0 - smoothstep(0.0, 1.0, reach);
  pixel_colour = vec4(colour.rgb, clamp(colour.a, 0.0, 1.0) * glow * glow);
}
