// Walks of the story world's parent column and the choice lookup that the
// node builders, the choice code and the systems share.
#include "engine/world.h"

namespace fv {
namespace {

bool isChildOf(const World& world, uint64_t index, uint64_t entity) {
  return (world.states[index] & kEntityAllocated) != 0 && world.parents[index] == entity &&
         world.parents[index] != index;
}

}  // namespace

std::vector<uint64_t> World::getChildren(const World& world, uint64_t entity) {
  std::vector<uint64_t> children;
  for (uint64_t i = 0; i < world.highWater(); ++i) {
    if (isChildOf(world, i, entity)) children.push_back(i);
  }
  return children;
}

void World::collectDescendants(const World& world, uint64_t entity, std::vector<uint64_t>& list) {
  // Children lie after their parent in every world the builders make, but the
  // walk does not rely on it beyond starting at entity.
  for (uint64_t i = entity; i < world.highWater(); ++i) {
    if (!isChildOf(world, i, entity)) continue;
    collectDescendants(world, i, list);
    list.push_back(i);
  }
}

vesk::Choice* World::getChoice(const World& world, uint64_t entity) {
  if (entity >= world.highWater()) return nullptr;
  const uint64_t mask = world.masks[entity];
  uint64_t owner = entity;
  if ((mask & (kCmpChoice | kCmpChoiceOwner)) != 0) {
    owner = entity;
  } else if ((mask & (kCmpChoiceString | kCmpHoverScaled)) != 0) {
    owner = world.parents[entity];
  } else if ((mask & kCmpChoiceChar) != 0) {
    owner = world.parents[world.parents[entity]];
  } else {
    return nullptr;
  }
  if (owner >= world.capacity()) return nullptr;
  return world.choices[owner].get();
}

}  // namespace fv
