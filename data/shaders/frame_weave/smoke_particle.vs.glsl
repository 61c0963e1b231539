#version 430 core
// One quad per smoke particle, read from the particle buffer by instance.
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 tex_coord;

struct Particle {
  vec4 position_life;
  vec4 velocity_age;
};
layout(std430, binding = 6) readonly buffer smoke_instances { Particle particles[]; };
layout(std140, row_major) uniform view_constants {
  mat4 view_projection;
};
layout(std140, row_major) uniform smoke_constants {
  vec4 particle_terms;  // x particle size (fraction of the video height), y opacity
  vec4 life_terms;
  vec4 field_terms;
  vec4 prevailing;
};
layout(std140, row_major) uniform smoke_frame {
  vec4 frame_terms;  // video width, height, 0, frame time
};
uniform float v_flip;

out vec2 vertex_tex_coord;
out float vertex_opacity;

void main() {
  Particle particle = particles[gl_InstanceID];
  float life = particle.position_life.w;
  float fade = life > 0.0 ? 1.0 - clamp(particle.velocity_age.w / life, 0.0, 1.0) : 0.0;
  vertex_tex_coord = tex_coord;
  vertex_opacity = particle_terms.y * fade;
  vec2 centre = particle.position_life.xy;
  vec2 corner = position.xy * particle_terms.x * frame_terms.y * (1.0 + (1.0 - fade));
  gl_Position = view_projection * vec4(centre + corner, 0.0, 1.0);
  gl_Position.y *= v_flip;
}
