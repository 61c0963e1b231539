#pragma once
// The story world (and each cached menu world): 43 columns indexed by entity.
// Columns 6, 27, 29-32, 34, 36, 38-42 own their objects through Owned
// handles, so an object dies exactly once, when its slot is cleared, however
// the slot is cleared (destroy, span destroy, reset, erase, the world's own
// destruction). Entities copied from a menu world borrow that world's objects
// and GPU buffers (copyEntityFrom): clearing them never deletes or destroys
// what the menu world still holds.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/component_array.h"
#include "engine/component_mask.h"
#include "engine/components.h"
#include "engine/owned.h"
#include "engine/world_base.h"
#include "framework/clip_desc.h"
#include "framework/math_types.h"
#include "framework/resource.h"
#include "story/entity_records.h"
#include "story/node_constants.h"

struct TextChoiceDesc;

namespace fv {

struct Clip_t;
class WipingMechanic;
class Swipe;
class PanningMechanic;
class DepthMechanic;
class ZoomComponent;
class ParticleEmitter;
class ScrubbingMechanic;
class ScrubCurve;
class SeekMechanic;

class World : public WorldBase {
 public:
  // The component columns; the borrow marks are one more column of this world.
  static constexpr uint64_t kDesignColumnCount = 43;

  World();
  // Deletes what the entities own and, while a render device is installed,
  // destroys their GPU buffers.
  ~World() override;

  // Makes room for capacity entities (twice that in a fresh world) and
  // creates the root with an identity world matrix.
  void init(uint64_t capacity) override;
  // Destroys every entity, then empties every column; every index is free
  // afterwards, the root included.
  void reset() override;

  // Deletes what the entity owns, destroys its draw and material buffers
  // (and its renderable's buffers with mask bit 31), clears its slot and frees
  // its index. A span owner (mask 0x80) also clears the following entities up
  // to and including the first with mask bit 36. A borrowed entity only has
  // its slot cleared.
  void destroyEntity(uint64_t index);

  // count consecutive new entities right after the last slot in use
  // (scanning down from the high-water count); returns the first.
  uint64_t allocateEntityBlock(uint64_t count);

  // Copies every element of source's entity into targetIndex of this world.
  // Owned objects and GPU buffers are borrowed, not taken: the copy is marked
  // borrowing and never deletes or destroys them. Resource references take a
  // count of their own. The parent index is copied as it is.
  void copyEntityFrom(const World& source, uint64_t sourceIndex, uint64_t targetIndex);
  bool isBorrowed(uint64_t index) const { return borrowed[index] != 0; }
  // A borrowed entity that gets text geometry or a draw constant buffer of
  // its own (labels built on a menu copy) owns those and frees them with its
  // slot; the rest stays borrowed.
  void markOwnRenderable(uint64_t index) {
    if (borrowed[index] != 0) borrowed[index] |= kBorrowedOwnsRenderable;
  }
  void markOwnDrawBuffer(uint64_t index) {
    if (borrowed[index] != 0) borrowed[index] |= kBorrowedOwnsDrawBuffer;
  }
  bool ownsRenderableBuffers(uint64_t index) const {
    return (masks[index] & kCmpOwnsRenderable) != 0 &&
           (borrowed[index] == 0 || (borrowed[index] & kBorrowedOwnsRenderable) != 0);
  }

  // Binds a textured quad of imageName (a ".dds" texture the registry lists
  // or the data folder holds); otherwise leaves the entity untouched.
  void makeTexturedQuad(uint64_t index, std::string_view imageName);

  // Fills a choice owner from its description (story/choice_entities.cpp);
  // x and y are scaled to the video size.
  void makeChoiceOwner(uint64_t index, const TextChoiceDesc& desc, bm::Vec2 videoSize);

  // With mask bit 35: the (x, y) of the entity and of each following entity
  // up to and including the first with mask bit 36. Otherwise empty.
  std::vector<bm::Vec2> collectPolygonPoints(uint64_t index) const;

  // ---- lookups over the parent column (entities below the high-water count)

  // Allocated entities whose parent is entity (and that are not their own
  // parent), ascending.
  static std::vector<uint64_t> getChildren(const World& world, uint64_t entity);
  // Appends the descendants of entity from entity upward, each child after
  // its own descendants; does not clear list.
  static void collectDescendants(const World& world, uint64_t entity, std::vector<uint64_t>& list);
  // The choice that governs entity: its own (mask 0x100000000 or 0x40), its
  // parent's (0x10 or 0x10000), its grandparent's (0x20); null otherwise.
  static vesk::Choice* getChoice(const World& world, uint64_t entity);
  // The entity holds a choice record of its own (the choice bit or the
  // choice-owner bit, with the record present).
  bool ownsChoice(uint64_t index) const {
    return (masks[index] & (kCmpChoice | kCmpChoiceOwner)) != 0 && choices[index];
  }

  // ---- columns, in order
  ComponentArray<uint64_t> states;                  // 0 EntityStateFlags
  ComponentArray<uint64_t> masks;                   // 1 ComponentMask
  ComponentArray<uint64_t> parents;                 // 2 parent index (0 = root)
  ComponentArray<uint32_t> layers;                  // 3
  ComponentArray<int32_t> ids;                      // 4 choice index, input action or area id
  ComponentArray<float> times;                      // 5 seconds
  ComponentArray<Owned<EditableText>> texts;        // 6
  ComponentArray<CmpFont> fonts;                    // 7
  ComponentArray<bm::Vec3> positions;               // 8 video pixels
  ComponentArray<bm::Quat> rotations;               // 9
  ComponentArray<bm::Vec3> scales;                  // 10 half extents for quads
  ComponentArray<bm::Mat4> localMatrices;           // 11
  ComponentArray<bm::Mat4> worldMatrices;           // 12
  ComponentArray<CmpAABB> localBounds;              // 13
  ComponentArray<CmpAABB> childBounds;              // 14 bounds with the children
  ComponentArray<CmpAABB> screenBounds;             // 15
  ComponentArray<bm::ResourceRef<bm::gfx::Texture_t*>> textures;  // 16
  ComponentArray<CmpTexture> textureBindings;       // 17
  ComponentArray<CmpAnimatedTexture> animatedTextures;  // 18
  ComponentArray<bm::hlg::Renderable> renderables;  // 19
  ComponentArray<bm::gfx::Buffer_t*> drawBuffers;   // 20 128-byte constants, or instances
  ComponentArray<CmpInstancedDrawCall> instancedDrawCalls;  // 21
  ComponentArray<CmpDrawCallData> drawCallData;     // 22
  ComponentArray<CmpMaterial> materials;            // 23
  ComponentArray<uint32_t> drawIds;                 // 24 hashId of the technique
  ComponentArray<bm::ResourceRef<Clip_t*>> clips;   // 25
  ComponentArray<CmpPackedClip> packedClips;        // 26
  ComponentArray<Owned<vesk::Choice>> choices;      // 27
  ComponentArray<CmpChoiceChar> choiceChars;        // 28
  ComponentArray<Owned<WipingMechanic>> wipings;    // 29
  ComponentArray<Owned<Swipe>> swipes;              // 30
  ComponentArray<Owned<PanningMechanic>> pannings;  // 31
  ComponentArray<Owned<DepthMechanic>> depths;      // 32
  ComponentArray<uint32_t> textIds;                 // 33
  ComponentArray<Owned<ZoomComponent>> zooms;       // 34
  ComponentArray<TextKey> textKeys;                 // 35
  ComponentArray<Owned<ParticleEmitter>> particleEmitters;  // 36
  ComponentArray<vesk::Alignment> alignments;       // 37
  ComponentArray<Owned<ScrubbingMechanic>> scrubbings;  // 38
  ComponentArray<Owned<vesk::Pulse>> pulses;        // 39
  ComponentArray<Owned<ClipDesc>> stillClips;       // 40 a still image's clip description
  ComponentArray<Owned<ScrubCurve>> scrubCurves;    // 41
  ComponentArray<Owned<SeekMechanic>> seeks;        // 42
  ComponentArray<uint8_t> borrowed;                 // 1: a copy of a menu world's entity
  static constexpr uint8_t kBorrowedOwnsRenderable = 0x2;
  static constexpr uint8_t kBorrowedOwnsDrawBuffer = 0x4;

  // The "constants" of the scene last loaded into this world.
  NodeConstants nodeConstants;

 private:
  void deleteOwnedObjects(uint64_t index);
  void destroyGpuBuffers(uint64_t index);
  void destroySpanAfter(uint64_t index);
};

}  // namespace fv
