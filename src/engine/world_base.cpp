/*
 * Hands out and recycles entity indexes while keeping a set of parallel component columns in step.
 * The columns belong to the derived world, which has to register them before any other call, since
 * the state column decides which slots are free and the first column's capacity stands for all of
 * them. Creation pops the lowest index from a min-heap and raises the high-water count; freeing
 * clears the slot and pushes its index back. Growing, inserting, erasing and resetting rebuild the
 * heap from the state bits.
 */
#include "engine/world_base.h"

#include <algorithm>
#include <functional>

namespace fv {

void WorldBase::registerColumns(std::vector<GenericComponentArray*> columns, ComponentArray<uint64_t>* state,
                                ComponentArray<uint64_t>* parent,
                                std::vector<ComponentArray<uint64_t>*> indexColumns) {
  m_columns = std::move(columns);
  m_state = state;
  m_parent = parent;
  m_indexColumns = std::move(indexColumns);
}

void WorldBase::init(uint64_t capacity) {
  if (capacity >= m_capacity) grow(capacity);  // grow rebuilds the free list
  createEntity();
}

void WorldBase::reset() {
  // Clearing the state column along with the others is what makes every slot count as free in the
  // rebuild below, so the next creation returns index 0.
  for (GenericComponentArray* column : m_columns) column->destroyRange(0, m_capacity);
  m_highWater = 0;
  rebuildFreeList();
}

// With capacity 8, n = 7 changes nothing and n = 8 grows to 16. The rebuild is needed because the
// added slots are not on the heap yet.
bool WorldBase::grow(uint64_t n) {
  if (n < m_capacity) return false;
  for (GenericComponentArray* column : m_columns) {
    if (column->capacity() <= n) column->resize(2 * n);
  }
  m_capacity = m_columns.empty() ? 2 * n : m_columns.front()->capacity();
  rebuildFreeList();
  return true;
}

void WorldBase::reserve(uint64_t n) { grow(n); }

void WorldBase::rebuildFreeList() {
  m_freeHeap.clear();
  m_freeHeap.reserve(m_capacity);
  for (uint64_t i = 0; i < m_capacity; ++i) {
    if (((*m_state)[i] & kEntityNotFree) == 0) m_freeHeap.push_back(i);
  }
  // Ascending order is already a valid min-heap.
}

void WorldBase::pushFree(uint64_t index) {
  m_freeHeap.push_back(index);
  std::push_heap(m_freeHeap.begin(), m_freeHeap.end(), std::greater<>());
}

uint64_t WorldBase::createEntity() {
  grow(m_highWater + 1);
  for (;;) {
    if (m_freeHeap.empty()) {
      // Every slot below the capacity is taken or reserved: make room above.
      grow(m_capacity);
      continue;
    }
    // pop_heap only moves the smallest index to the back, where it is read and then removed.
    std::pop_heap(m_freeHeap.begin(), m_freeHeap.end(), std::greater<>());
    const uint64_t index = m_freeHeap.back();
    m_freeHeap.pop_back();
    if (((*m_state)[index] & kEntityNotFree) != 0) continue;  // stale entry
    (*m_state)[index] |= kEntityAllocated | kEntityActive;
    m_highWater = std::max(m_highWater, index + 1);
    return index;
  }
}

void WorldBase::freeEntitySlot(uint64_t index) {
  if (index >= m_capacity) return;
  // Read before the columns are cleared, because clearing wipes the state bits tested here.
  const bool wasFree = ((*m_state)[index] & kEntityNotFree) == 0;
  for (GenericComponentArray* column : m_columns) column->destroyRange(index, 1);
  // A slot already on the free list is not pushed twice.
  if (!wasFree) pushFree(index);
}

std::vector<uint64_t> WorldBase::getFollowingDescendants(uint64_t entity) const {
  std::vector<uint64_t> descendants;
  // With entity 2 and parents 3->2, 4->3, 5->0, the result is 3 and 4: slot 5 hangs outside the
  // run and ends it.
  for (uint64_t i = entity + 1; i < m_highWater; ++i) {
    const uint64_t parentIndex = (*m_parent)[i];
    if (parentIndex == i) continue;
    if (((*m_state)[i] & kEntityAllocated) == 0) break;
    if (parentIndex != entity &&
        std::find(descendants.begin(), descendants.end(), parentIndex) == descendants.end()) {
      break;
    }
    descendants.push_back(i);
  }
  return descendants;
}

uint64_t WorldBase::insertEntities(uint64_t start, uint64_t count) {
  if (count == 0) return start;
  start = std::min(start, m_highWater);
  grow(m_highWater + count);
  const uint64_t moved = m_highWater - start;
  for (GenericComponentArray* column : m_columns) {
    column->moveRange(start, start + count, moved);
    column->destroyRange(start, count);
  }
  for (uint64_t i = start; i < start + count; ++i) (*m_state)[i] = kEntityAllocated | kEntityActive;
  // Inserting 3 slots at 2 into a world of 6 moves slots 2..5 to 5..8, so a stored index 4 becomes
  // 7 while 1 stays.
  const uint64_t liveEnd = m_highWater + count;
  for (ComponentArray<uint64_t>* column : m_indexColumns) {
    for (uint64_t i = 0; i < liveEnd; ++i) {
      if (i >= start && i < start + count) continue;  // the new slots hang under the root
      uint64_t& value = (*column)[i];
      if (value >= start) value += count;
    }
  }
  m_highWater += count;
  m_capacity = m_columns.empty() ? m_capacity : m_columns.front()->capacity();
  rebuildFreeList();
  return start;
}

// Erasing 3..4 turns 7 into 5. An index 4 whose parents run 4->3->1 becomes 1. The step limit ends
// a parent cycle inside the range with the root.
uint64_t WorldBase::remapErasedIndex(uint64_t value, uint64_t start, uint64_t count) const {
  const uint64_t end = start + count;
  // An index into the erased range climbs to the nearest ancestor outside it.
  for (uint64_t steps = 0; value >= start && value < end; ++steps) {
    const uint64_t up = (*m_parent)[value];
    if (up == value || steps > count) return 0;
    value = up;
  }
  return value >= end ? value - count : value;
}

void WorldBase::eraseEntities(uint64_t start, uint64_t count) {
  if (start >= m_highWater || count == 0) return;
  count = std::min(count, m_highWater - start);
  const uint64_t end = start + count;
  // Stored indexes are remapped first, while the erased parents can still be read.
  for (ComponentArray<uint64_t>* column : m_indexColumns) {
    for (uint64_t i = 0; i < m_highWater; ++i) {
      // Erased entries keep their old parents, which later climbs still have to read.
      if (i >= start && i < end) continue;
      (*column)[i] = remapErasedIndex((*column)[i], start, count);
    }
  }
  for (GenericComponentArray* column : m_columns) {
    column->moveRange(end, start, m_highWater - end);
    column->destroyRange(m_highWater - count, count);
  }
  m_highWater -= count;
  rebuildFreeList();
}

void WorldBase::releaseStorage() {
  // reset is virtual, so a derived world's own cleanup runs while the columns still have storage.
  reset();
  for (GenericComponentArray* column : m_columns) column->resize(0);
  m_capacity = 0;
  m_highWater = 0;
  m_freeHeap.clear();
  m_freeHeap.shrink_to_fit();
}

// Scans down from the capacity, not the old count; slots that are only reserved do not hold the
// count up.
void WorldBase::recomputeHighWater() {
  uint64_t highWater = m_capacity;
  while (highWater > 0 && !isAllocated(highWater - 1)) --highWater;
  m_highWater = highWater;
}

void WorldBase::swapEntities(uint64_t a, uint64_t b) {
  if (a == b) return;
  for (GenericComponentArray* column : m_columns) column->swapElements(a, b);
}

}  // namespace fv
