/*
 * Stores entities as parallel columns indexed by slot and manages what a slot owns: mechanic
 * objects, counted resource references and GPU buffers. An entity gets its slot from a block
 * allocation or as a copy from another world, and gives everything back through destroyEntity or
 * reset. The borrowed column decides who frees what: a copy points at its source's objects and
 * buffers, so destroying the copy must leave those alone. Cleanup reads the masks and borrowed
 * marks, so it has to run before the slot is freed.
 */
#include "engine/world.h"

#include <algorithm>

#include "engine/mechanic_systems.h"
#include "framework/hash_id.h"
#include "framework/resource_manager.h"
#include "gfx/graphics_context.h"
#include "gfx/render_config.h"
#include "platform/relative_paths.h"

namespace fv {
namespace {

// 1/24 s: animated textures play at the film's frame rate.
constexpr float kAnimatedTextureSecondsPerFrame = 0.041666668f;
// 640 x 360 is the placeholder half size of a 1280 x 720 quad: such a quad
// takes the texture's own size instead.
constexpr float kPlaceholderHalfWidth = 640.0f;
constexpr float kPlaceholderHalfHeight = 360.0f;
constexpr uint64_t kWorldDrawConstantBytes = 128;

// Gives a copy its own hold on a resource: the count is raised by hand before the raw pointer is
// wrapped again, so source and copy can let go independently. An empty reference stays empty.
template <class T>
bm::ResourceRef<T> shareReference(const bm::ResourceRef<T>& reference) {
  bm::TypedResource<T>* resource = reference.get();
  if (resource != nullptr) ++resource->refCount;
  return bm::ResourceRef<T>(resource);
}

// The length test comes first because the unsigned subtraction would wrap for a text shorter than
// the suffix. The match is case-sensitive.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

World::World() {
  // copyEntityFrom goes column by column, so a column added here also needs a line there to reach
  // the copies.
  registerColumns(
      {&states,          &masks,          &parents,         &layers,           &ids,
       &times,           &texts,          &fonts,           &positions,        &rotations,
       &scales,          &localMatrices,  &worldMatrices,   &localBounds,      &childBounds,
       &screenBounds,    &textures,       &textureBindings, &animatedTextures, &renderables,
       &drawBuffers,     &instancedDrawCalls, &drawCallData, &materials,       &drawIds,
       &clips,           &packedClips,    &choices,         &choiceChars,      &wipings,
       &swipes,          &pannings,       &depths,          &textIds,          &zooms,
       &textKeys,        &particleEmitters, &alignments,    &scrubbings,       &pulses,
       &stillClips,      &scrubCurves,    &seeks,           &borrowed},
      &states, &parents, {&parents});
}

World::~World() {
  // Columns delete their owned objects as they go; the GPU buffers need the
  // device, which may already be gone at process exit.
  if (bm::gfx::getGraphicsContext() == nullptr) return;
  for (uint64_t i = 0; i < highWater(); ++i) destroyGpuBuffers(i);
}

void World::init(uint64_t capacity) {
  WorldBase::init(capacity);
  // Written after the base init, which takes the capacity, so slot 0 must exist.
  worldMatrices[0] = bm::Mat4 {};
}

// Entities are torn down before the base reset, while their masks and borrowed marks can still be
// read. A slot already emptied as part of an earlier entity's span takes the second branch.
void World::reset() {
  for (uint64_t i = 0; i < highWater(); ++i) {
    if (states[i] != 0) {
      destroyEntity(i);
    } else {
      // A slot whose state was cleared without being destroyed still gives
      // its GPU buffers back (its owned objects go with the columns).
      destroyGpuBuffers(i);
    }
  }
  WorldBase::reset();
}

// Call this only for a slot that is not borrowed, and before freeEntitySlot, since the wiping step
// still needs the slot's mask.
void World::deleteOwnedObjects(uint64_t index) {
  // The order in which the owned objects go.
  scrubbings[index].reset();
  choices[index].reset();
  zooms[index].reset();
  pulses[index].reset();
  swipes[index].reset();
  texts[index].reset();
  pannings[index].reset();
  // The clips drawn through a wiper's wipe let go of its textures before
  // they go.
  if ((masks[index] & kCmpWiping) != 0 && wipings[index]) releaseWipeBindings(*this, *wipings[index]);
  wipings[index].reset();
  depths[index].reset();
  particleEmitters[index].reset();
  seeks[index].reset();
  scrubCurves[index].reset();
  stillClips[index].reset();
}

// Frees the slot's buffers according to ownership and nulls the draw and material pointers, so a
// second call does not destroy those again. Without a device it does nothing.
void World::destroyGpuBuffers(uint64_t index) {
  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device == nullptr) return;
  const uint8_t borrow = borrowed[index];
  // A copy normally shares its source's draw buffer; it destroys one only when marked as having
  // its own.
  if (borrow == 0 || (borrow & kBorrowedOwnsDrawBuffer) != 0) {
    if (drawBuffers[index] != nullptr) device->destroyBuffer(drawBuffers[index]);
    drawBuffers[index] = nullptr;
  }
  // Geometry ownership is decided separately from the draw buffer, as a renderable may point at
  // shared geometry such as the unit quad.
  if (ownsRenderableBuffers(index)) {
    bm::hlg::Renderable& renderable = renderables[index];
    if (renderable.vertexBuffer != nullptr) device->destroyBuffer(renderable.vertexBuffer);
    if (renderable.indexBuffer != nullptr) device->destroyBuffer(renderable.indexBuffer);
    renderable = bm::hlg::Renderable {};
  }
  // The material buffer has no ownership bit of its own, so a slot with any borrowed mark leaves
  // it to the source.
  if (borrow != 0) return;
  if (materials[index].buffer != nullptr) device->destroyBuffer(materials[index].buffer);
  materials[index].buffer = nullptr;
}

void World::destroySpanAfter(uint64_t index) {
  // The span's entities (an area's polygon points) are cleared in place; the
  // walk ends after the first with mask bit 36, or at the high-water count.
  for (uint64_t i = index + 1; i < highWater(); ++i) {
    // Read before the slot is freed, because the end test below comes after.
    const uint64_t mask = masks[i];
    destroyGpuBuffers(i);
    freeEntitySlot(i);
    if ((mask & kCmpPolygonEnd) != 0) break;
  }
}

void World::destroyEntity(uint64_t index) {
  if (index >= capacity()) return;
  // Kept in a local so that the span test does not depend on what the cleanup does to the column.
  const uint64_t mask = masks[index];
  if (borrowed[index] == 0) deleteOwnedObjects(index);
  if ((mask & kCmpSpanOwner) != 0) destroySpanAfter(index);
  destroyGpuBuffers(index);
  freeEntitySlot(index);
}

// Returns the first of count consecutive slots. Only free slots at the tail are reused, gaps lower
// down are not: with a high-water count of 10 and slots 8 and 9 free, a block of 5 takes 8 to 12
// and the count becomes 13.
uint64_t World::allocateEntityBlock(uint64_t count) {
  uint64_t first = highWater();
  while (first > 0 && states[first - 1] == 0) --first;
  if (count == 0) return first;
  // Growing comes before the states are written. The size asked for ignores the reused tail, so it
  // is enough or more.
  grow(highWater() + count);
  for (uint64_t i = first; i < first + count; ++i) states[i] = kEntityAllocated | kEntityActive;
  // The block's free-list entries go stale and are skipped when popped.
  if (first + count > highWater()) setHighWater(first + count);
  return first;
}

// Makes the target slot a borrowing copy. Mechanic objects and buffers stay the source's, so the
// source entity must outlive the copy's use of them; fonts, textures and clips are counted
// references instead. An index out of range in either world leaves the target untouched.
void World::copyEntityFrom(const World& source, uint64_t sourceIndex, uint64_t targetIndex) {
  if (sourceIndex >= source.capacity() || targetIndex >= capacity()) return;
  const uint64_t s = sourceIndex;
  const uint64_t t = targetIndex;
  // Whatever the slot held is cleared first, and what it owned goes with it
  // (a menu copy's own label geometry, say); popping skips the stale
  // free-list entry the clear may leave.
  if (borrowed[t] == 0) deleteOwnedObjects(t);
  // This must run while borrowed still describes the old contents; the mark for the new ones is
  // set at the end.
  destroyGpuBuffers(t);
  freeEntitySlot(t);
  states[t] = source.states[s];
  masks[t] = source.masks[s];
  parents[t] = source.parents[s];
  layers[t] = source.layers[s];
  ids[t] = source.ids[s];
  times[t] = source.times[s];
  texts[t] = source.texts[s].borrow();
  fonts[t].font = shareReference(source.fonts[s].font);
  fonts[t].fontId = source.fonts[s].fontId;
  positions[t] = source.positions[s];
  rotations[t] = source.rotations[s];
  scales[t] = source.scales[s];
  localMatrices[t] = source.localMatrices[s];
  worldMatrices[t] = source.worldMatrices[s];
  localBounds[t] = source.localBounds[s];
  childBounds[t] = source.childBounds[s];
  screenBounds[t] = source.screenBounds[s];
  textures[t] = shareReference(source.textures[s]);
  textureBindings[t] = source.textureBindings[s];
  animatedTextures[t] = source.animatedTextures[s];
  renderables[t] = source.renderables[s];
  drawBuffers[t] = source.drawBuffers[s];
  instancedDrawCalls[t] = source.instancedDrawCalls[s];
  drawCallData[t] = source.drawCallData[s];
  materials[t] = source.materials[s];
  drawIds[t] = source.drawIds[s];
  clips[t] = shareReference(source.clips[s]);
  packedClips[t] = source.packedClips[s];
  choices[t] = source.choices[s].borrow();
  choiceChars[t] = source.choiceChars[s];
  wipings[t] = source.wipings[s].borrow();
  swipes[t] = source.swipes[s].borrow();
  pannings[t] = source.pannings[s].borrow();
  depths[t] = source.depths[s].borrow();
  textIds[t] = source.textIds[s];
  zooms[t] = source.zooms[s].borrow();
  textKeys[t] = source.textKeys[s];
  particleEmitters[t] = source.particleEmitters[s].borrow();
  alignments[t] = source.alignments[s];
  scrubbings[t] = source.scrubbings[s].borrow();
  pulses[t] = source.pulses[s].borrow();
  stillClips[t] = source.stillClips[s].borrow();
  scrubCurves[t] = source.scrubCurves[s].borrow();
  seeks[t] = source.seeks[s].borrow();
  // From here on, destroying this slot spares the source's objects and buffers, even if the source
  // is itself a copy.
  borrowed[t] = 1;
  // Copying into slot 20 while the high-water count is 15 raises it to 21, so that loops up to the
  // count reach the copy. An unallocated source does not raise it.
  if ((states[t] & kEntityAllocated) != 0 && targetIndex + 1 > highWater()) setHighWater(targetIndex + 1);
}

// Turns a slot into a quad showing an image. A name that is not an existing .dds file inside the
// folder returns before anything in the slot changes.
void World::makeTexturedQuad(uint64_t index, std::string_view imageName) {
  bm::ResourceManager* manager = bm::ResourceManager::instance();
  if (manager == nullptr || index >= capacity()) return;
  if (!endsWith(imageName, ".dds") || !bm::staysInsideFolder(imageName) || !manager->resourceExists(imageName, ""))
    return;
  masks[index] |= kCmpRenderMain | kCmpTransform;
  textures[index] = manager->loadTexture(imageName);

  bm::gfx::Context* device = bm::gfx::getGraphicsContext();
  if (device != nullptr) {
    // A quad made again keeps one constant buffer, not two.
    if (drawBuffers[index] != nullptr && (borrowed[index] == 0 || (borrowed[index] & kBorrowedOwnsDrawBuffer) != 0))
      device->destroyBuffer(drawBuffers[index]);
    bm::gfx::BufferDesc desc;
    desc.size = kWorldDrawConstantBytes;
    desc.cpuAccess = bm::gfx::kCpuAccessWrite;
    desc.flags = bm::gfx::kBufferConstant;
    drawBuffers[index] = device->createBuffer(desc);
    // Needed on a copied slot too, so that cleanup frees this new buffer although the rest is
    // borrowed.
    markOwnDrawBuffer(index);
  }
  renderables[index] = bm::gfx::findGeometry(bm::hashId("unit_quad_textured"));
  // The quad spans -1 to 1, which is why scales are half sizes.
  localBounds[index] = CmpAABB {{-1.0f, -1.0f}, {1.0f, 1.0f}};

  const bm::gfx::TextureDesc* textureDesc = nullptr;
  if (device != nullptr && textures[index].payload() != nullptr) {
    textureDesc = device->getTextureDesc(textures[index].payload());
  }
  // A texture without a description counts as a single image.
  const uint32_t arraySize = textureDesc != nullptr ? textureDesc->arraySize : 1;
  if (arraySize < 2) {
    drawIds[index] = bm::hashId("texture");
  } else {
    masks[index] |= kCmpAnimatedTexture;
    drawIds[index] = bm::hashId("animated_texture");
    // Starts at the first image; 12 array layers at 1/24 s each last half a second.
    animatedTextures[index] = CmpAnimatedTexture {0, arraySize, kAnimatedTextureSecondsPerFrame};
    times[index] = 0.0f;
  }
  bm::Vec3& scale = scales[index];
  // Only the exact placeholder scale is replaced: an 800 x 600 texture then gives 400 x 300. Any
  // other scale is kept.
  if (textureDesc != nullptr && scale.x == kPlaceholderHalfWidth && scale.y == kPlaceholderHalfHeight) {
    scale = bm::Vec3 {static_cast<float>(textureDesc->width) / 2.0f, static_cast<float>(textureDesc->height) / 2.0f,
                      1.0f};
  }
}

// Gathers x and y from consecutive slots, beginning at the start entity and including the one
// marked as the end. An entity carrying both marks yields one point; an index out of range or
// without the start mark yields none.
std::vector<bm::Vec2> World::collectPolygonPoints(uint64_t index) const {
  std::vector<bm::Vec2> points;
  if (index >= capacity() || (masks[index] & kCmpPolygonStart) == 0) return points;
  for (uint64_t i = index; i < highWater(); ++i) {
    points.push_back(bm::Vec2 {positions[i].x, positions[i].y});
    if ((masks[i] & kCmpPolygonEnd) != 0) break;
  }
  return points;
}

}  // namespace fv
