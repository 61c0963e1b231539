#version 430 core
// Moves the live particles with their velocity and the prevailing drift and
// ages them; a particle past its lifetime stops being drawn.
layout(local_size_x = 256) in;

struct Particle {
  vec4 position_life;
  vec4 velocity_age;
};
layout(std430, binding = 1) buffer smoke_particles { Particle particles[]; };
layout(std140, binding = 3) uniform smoke_constants {
  vec4 particle_terms;
  vec4 life_terms;
  vec4 field_terms;  // y: drift influence
  vec4 prevailing;   // xy: drift in fractions of the video a second
};
layout(std140, binding = 4) uniform smoke_frame {
  vec4 frame_terms;  // video width, height, 0, frame time
};

void main() {
  uint index = gl_GlobalInvocationID.x;
  if (index >= uint(particles.length())) return;
  Particle particle = particles[index];
  if (particle.position_life.w <= 0.0) return;
  float dt = frame_terms.w;
  vec2 drift = prevailing.xy * frame_terms.xy * field_terms.y;
  particle.position_life.xy += (particle.velocity_age.xy + drift) * dt;
  particle.velocity_age.w += dt;
  if (particle.velocity_age.w >= particle.position_life.w) particle.position_life.w = 0.0;
  particles[index] = particle;
}
