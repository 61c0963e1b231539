#version 430 core
// The history trace (indicators, labels, the animated curves) laid over the
// interface overlay. Both targets have the video's size, so the trace is read
// texel for texel at this pixel's own place: no resampling softens its text.
// The trace is premultiplied, and so is the output.
uniform sampler2D texture_0;  // the history target
out vec4 pixel_colour;

void main() {
  vec2 place = gl_FragCoord.xy / vec2(textureSize(texture_0, 0));
  pixel_colour = texture(texture_0, place);
}
