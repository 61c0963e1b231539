#version 430 core
// A swipe's indicator drawn from a texture: tinted by the draw colour and
// shown as far as the interface fade block says (0 hidden, 1 whole). The
// swipe's caption hangs off the side of the quad that the quad's turn to
// the swipe's direction puts above a leftward swipe and below a rightward
// one; the texture fills two fifths of the quad, set off towards the other
// side, so that the shape keeps clear of the letters while the particles
// still stream through it from the quad's edge.
in vec2 vertex_tex_coord;
layout(std140, row_major) uniform draw_constants {
  mat4 world_matrix;
  vec4 frame_params;
  vec4 colour;
  vec4 pulse_a;
  vec4 pulse_b;
};
layout(std140) uniform interface_fade {
  vec4 fade;  // x: how far the prompt is shown (0..1), y: fade rate
};
uniform sampler2D texture_0;
out vec4 pixel_colour;

const float kShapeShare = 0.4;  // of the quad's side
const vec2 kShapeCentre = vec2(0.5, 0.36);  // in the quad's texture coordinates

void main() {
  vec2 shapeCoord = (vertex_tex_coord - kShapeCentre) / kShapeShare + vec2(0.5);
  bool inside = all(greaterThanEqual(shapeCoord, vec2(0.0))) && all(lessThanEqual(shapeCoord, vec2(1.0)));
  vec4 texel = inside ? texture(texture_0, shapeCoord) * colour : vec4(0.0);
  pixel_colour = vec4(texel.rgb, texel.a * clamp(fade.x, 0.0, 1.0));
}
