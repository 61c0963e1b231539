#pragma once
// Shared pieces of the interaction-hint builders: the particle trail that a
// swipe indicator and the timeout bar leave, and the names of the fixed
// interface textures they look up.
#include <cstdint>

#include "framework/math_types.h"
#include "mechanics/particle_emitter.h"

namespace fv {

class ParticleWorld;
class World;

inline constexpr const char* kSwipeShapeTexture = "data/textures/swipe_prompt/key_1c_swipe_shape.dds";
inline constexpr const char* kChoiceMatteTexture = "data/textures/masks/choiceMatte.dds";
inline constexpr const char* kExitIconTexture = "data/textures/prompt_exit_icon.dds";
inline constexpr const char* kHandIconTexture = "data/textures/prompt_hand_icon.dds";

// A prompt icon (the exit or hand icon in the picture's corner): a choice
// drawn as a picture, not a text. A choice rebuild (a new text language)
// leaves it as it is, since it has no text to lay out again.
bool isPromptIcon(const World& world, uint64_t index);

// The trail of drifting triangles behind a hint that points along direction,
// spawned at spawnPoint (video pixels).
ParticleEmitterDescEx hintTrailEmitterDesc(bm::Vec3 spawnPoint, bm::Vec2 direction);
// The emitter of that description, drawn masked into the "overlay" target.
// Null when the description makes none.
ParticleEmitter* createHintTrailEmitter(const ParticleEmitterDescEx& desc, ParticleWorld* world,
                                        uint64_t identity);

// Width over height of a texture; 1 when it (or the render device) is
// missing, so an item sizes itself as a square.
float textureAspect(const bm::gfx::Texture_t* texture);

// A rotation by angle (radians) about z.
bm::Quat rotationAboutZ(float angle);

}  // namespace fv
