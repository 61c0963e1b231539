/*
 * Keeps particles in parallel columns and finds contiguous blocks for emitters in a cached list of
 * free runs. Operations that change which slots are free mark the cache stale, and freeRanges()
 * rebuilds it on the next read; reserveBlock() rebuilds it at once instead.
 */
#include "engine/particle_world.h"

namespace fv {

ParticleWorld::ParticleWorld() {
  registerColumns({&states, &flags, &parents, &positions, &scales, &velocities, &ages, &seeds}, &states, &parents,
                  {&parents});
}

void ParticleWorld::reset() {
  WorldBase::reset();
  m_rangesStale = true;
}

uint64_t ParticleWorld::createEntity() {
  const uint64_t index = WorldBase::createEntity();
  // Rebuilding the runs on every particle would cost a scan of the whole
  // world each time; they are rebuilt when next read.
  m_rangesStale = true;
  return index;
}

void ParticleWorld::clearEntityComponents(uint64_t index) {
  if (index >= capacity()) return;
  states.destroyRange(index, 1);
  flags.destroyRange(index, 1);
  parents.destroyRange(index, 1);
  positions.destroyRange(index, 1);
  scales.destroyRange(index, 1);
  velocities.destroyRange(index, 1);
  ages.destroyRange(index, 1);
  seeds.destroyRange(index, 1);
  m_rangesStale = true;
}

void ParticleWorld::rebuildFreeRanges() {
  m_freeRanges.clear();
  bool inRun = false;
  // Index 0 never enters a run. With a capacity of 8 and slots 3 and 4 taken, the runs are {1, 2}
  // and {5, 7}.
  for (uint64_t i = 1; i < capacity(); ++i) {
    const bool free = (states[i] & kEntityNotFree) == 0;
    if (free && !inRun) {
      m_freeRanges.push_back(IndexRange {i, i});
      inRun = true;
    } else if (free) {
      m_freeRanges.back().last = i;
    } else {
      inRun = false;
    }
  }
  m_rangesStale = false;
}

const std::vector<IndexRange>& ParticleWorld::freeRanges() {
  if (m_rangesStale) rebuildFreeRanges();
  return m_freeRanges;
}

std::optional<uint64_t> ParticleWorld::reserveBlock(uint64_t size) {
  if (size == 0) return std::nullopt;
  for (const IndexRange& range : freeRanges()) {
    // Both ends count, so the run {5, 7} holds 7 - 5 + 1 = 3 slots.
    if (range.last - range.first + 1 < size) continue;
    // Copied out because rebuildFreeRanges() below clears the vector that range refers into; the
    // return then ends the loop before its iterator is used again.
    const uint64_t first = range.first;
    for (uint64_t i = first; i < first + size; ++i) states[i] |= kEntityReserved;
    if (highWater() < first + size) setHighWater(first + size);
    rebuildFreeRanges();
    rebuildFreeList();
    return first;
  }
  return std::nullopt;
}

void ParticleWorld::releaseBlock(uint64_t first, uint64_t size) {
  const uint64_t end = first + size < capacity() ? first + size : capacity();
  for (uint64_t i = first; i < end; ++i) clearEntityComponents(i);
  // Blocks of other emitters are reserved, not allocated, and still count.
  uint64_t newHighWater = 0;
  // Searches down from the old count: if slot 6 is the highest still taken, the count becomes 7,
  // and with none taken it becomes 0.
  for (uint64_t i = highWater(); i > 0; --i) {
    if ((states[i - 1] & kEntityNotFree) != 0) {
      newHighWater = i;
      break;
    }
  }
  setHighWater(newHighWater);
  rebuildFreeList();
  m_rangesStale = true;
}

}  // namespace fv
