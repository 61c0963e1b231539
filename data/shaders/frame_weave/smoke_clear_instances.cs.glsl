#version 430 core
// Empties the smoke: the live count goes back to zero and every particle
// slot is cleared, one thread per slot.
layout(local_size_x = 256) in;

struct Particle {
  vec4 position_life;  // xy video pixels, z unused, w lifetime in seconds (0: dead)
  vec4 velocity_age;   // xy pixels per second, z unused, w age in seconds
};
layout(std430, binding = 0) buffer smoke_counter { uint live_count; uint spawned; uint pad_a; uint pad_b; };
layout(std430, binding = 1) buffer smoke_particles { Particle particles[]; };

void main() {
  uint index = gl_GlobalInvocationID.x;
  if (index == 0u) {
    live_count = 0u;
    spawned = 0u;
  }
  if (index < uint(particles.length())) {
    particles[index].position_life = vec4(0.0);
    particles[index].velocity_age = vec4(0.0);
  }
}
