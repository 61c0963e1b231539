#version 430 core
// One thread per video pixel: where the spawn target (the choice text drawn
// by "choice_layer_spawn_smoke") is opaque on a sparse grid, a particle is
// appended while the buffer has room.
layout(local_size_x = 16, local_size_y = 16) in;

struct Particle {
  vec4 position_life;  // xy video pixels, z unused, w lifetime in seconds (0: dead)
  vec4 velocity_age;   // xy pixels per second, z unused, w age in seconds
};
layout(std430, binding = 0) buffer smoke_counter { uint live_count; uint spawned; uint pad_a; uint pad_b; };
layout(std430, binding = 1) buffer smoke_particles { Particle particles[]; };
layout(std430, binding = 2) buffer smoke_spawn_stats { uint spawn_requests; };
layout(std140, binding = 3) uniform smoke_constants {
  vec4 particle_terms;  // x particle size (fraction of the video height), y opacity
  vec4 life_terms;      // x, y life range min and max in seconds, z clock in seconds
  vec4 field_terms;     // x velocity scale in pixels per second, y drift influence
  vec4 prevailing;      // xy drift (fractions of the video a second), z capacity, w grid step
};
layout(std140, binding = 4) uniform smoke_frame {
  vec4 frame_terms;  // video width, height, 0, frame time
};
layout(binding = 3) uniform sampler2D smoke_source;

float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }

void main() {
  ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
  ivec2 size = textureSize(smoke_source, 0);
  if (pixel.x >= size.x || pixel.y >= size.y) return;
  int step_size = max(int(prevailing.w), 1);
  if (pixel.x % step_size != 0 || pixel.y % step_size != 0) return;
  if (texelFetch(smoke_source, pixel, 0).a < 0.5) return;

  atomicAdd(spawn_requests, 1u);
  uint capacity = min(uint(prevailing.z), uint(particles.length()));
  uint index = atomicAdd(live_count, 1u);
  if (index >= capacity) {
    atomicAdd(live_count, 0xFFFFFFFFu);  // undo: the buffer is full
    return;
  }
  float seed = hash(vec2(pixel) + life_terms.z);
  float life = mix(life_terms.x, life_terms.y, seed);
  vec2 velocity = (vec2(seed, hash(vec2(pixel.yx))) - 0.5) * field_terms.x;
  particles[index].position_life = vec4(vec2(pixel), 0.0, life);
  particles[index].velocity_age = vec4(velocity, 0.0, 0.0);
  atomicAdd(spawned, 1u);
}
