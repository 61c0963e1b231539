#version 430 core
// A particle: a soft round mote that fades in after its birth and out before
// its end of life. The emitter's mask is a picture of the interface the
// particles pass behind: where the mask is covered at this pixel the mote
// gives way, so that it never muddies a label or a marker. Output is
// premultiplied.
in vec2 vertex_tex_coord;
in float vertex_age;
layout(std140, row_major) uniform particle_constants {
  vec4 particle_life;  // x: the age (seconds) at which a particle ends
};
uniform sampler2D texture_0;  // the mask
out vec4 pixel_colour;

// Seconds over which a mote appears after its birth and fades before its end.
const float kFadeIn = 0.5;
const float kFadeOut = 2.0;
const float kOpacity = 0.8;

void main() {
  float radius = length(vertex_tex_coord * 2.0 - 1.0);  // 0 at the centre, 1 at the square's edge
  float shape = 1.0 - smoothstep(0.2, 1.0, radius);
  float life = max(particle_life.x, 1e-3);
  float born = smoothstep(0.0, kFadeIn, vertex_age);
  float ending = 1.0 - smoothstep(max(life - kFadeOut, 0.0), life, vertex_age);
  float covered = texture(texture_0, gl_FragCoord.xy / vec2(textureSize(texture_0, 0))).a;
  float alpha = kOpacity * shape * born * ending * (1.0 - clamp(covered, 0.0, 1.0));
  pixel_colour = vec4(vec3(alpha), alpha);
}
