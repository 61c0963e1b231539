#pragma once
// The base of every entity world: an entity is an index, each kind of
// component one column indexed by it. The base owns no columns; a derived
// world registers its columns (state, parent and any others) once and the
// base grows, clears, inserts and erases them together.
//
// Free indexes are handed out lowest first. They are kept in a min-heap, so
// a creation or a destruction costs O(log n); the heap is rebuilt only when
// the world grows, inserts, erases or resets.
#include <cstdint>
#include <vector>

#include "engine/component_array.h"

namespace fv {

// Bits of the state column (EntityStateFlags). The scene files store the
// whole word, so bits not named here come from the data.
enum EntityStateFlags : uint64_t {
  kEntityAllocated = 0x1,
  kEntityActive = 0x2,
  kEntityPicked = 0x4,
  kEntityClipStartPending = 0x8,
  kEntityHidden = 0x10,
  kEntityFrozen = 0x20,
  kEntityNotDrawn = 0x40,
  kEntityCopiedIntoChoices = 0x100,
  kEntityRegionHintPoint = 0x200,
  kEntityChoiceBuilt = 0x1000,
  kEntityBoundsNotMerged = 0x2000,
  kEntityReserved = 0x4000,  // never handed out by creation
  kEntityParticleReleased = 0x40000,
  kEntityAreaAsPlainChoice = 0x100000,
};

// A slot with either bit is not free.
inline constexpr uint64_t kEntityNotFree = kEntityAllocated | kEntityReserved;

class WorldBase {
 public:
  WorldBase() = default;
  virtual ~WorldBase() = default;
  WorldBase(const WorldBase&) = delete;
  WorldBase& operator=(const WorldBase&) = delete;

  // Makes room for at least capacity entities (a fresh world gets twice
  // that) and creates what the world needs to start (the root, index 0).
  virtual void init(uint64_t capacity);
  // Empties every column and frees every index, the root included.
  virtual void reset();

  // Takes the lowest free index, growing first when high-water + 1 reaches
  // the capacity. The new entity has state 0x1 | 0x2 and empty columns, so
  // its parent is the root.
  uint64_t createEntity();
  // Grows (to 2n) when n is at least the capacity.
  void reserve(uint64_t n);
  // Clears every column of index and frees it. Owned objects are deleted by
  // their columns; derived worlds release what the columns do not own first.
  void freeEntitySlot(uint64_t index);
  void rebuildFreeList();

  // The contiguous run after entity whose members descend from it; entities
  // that are their own parent are skipped, the first unallocated slot or the
  // first entity parented outside the run ends it.
  std::vector<uint64_t> getFollowingDescendants(uint64_t entity) const;

  // Opens count empty, allocated slots at start; entities from start up move
  // by count and stored indexes follow them. Returns start.
  uint64_t insertEntities(uint64_t start, uint64_t count);
  // Removes count slots at start; later entities move down and stored indexes
  // follow them. An index that pointed into the erased range is replaced by
  // the nearest ancestor outside it (the root when there is none). The
  // caller deletes what the erased entities own first.
  void eraseEntities(uint64_t start, uint64_t count);

  // Exchanges two entities in every column (state, mask and parent
  // included); parent indexes that point at either are left as they are.
  void swapEntities(uint64_t a, uint64_t b);
  uint64_t highWater() const { return m_highWater; }
  // Sets the high-water count to one past the highest allocated index.
  void recomputeHighWater();
  // Resets the world, then frees its column storage (capacity 0).
  void releaseStorage();
  uint64_t capacity() const { return m_capacity; }
  uint64_t columnCount() const { return m_columns.size(); }
  bool isAllocated(uint64_t index) const {
    return index < m_capacity && ((*m_state)[index] & kEntityAllocated) != 0;
  }
  // The number of indexes waiting on the free list (stale entries included).
  uint64_t freeListSize() const { return m_freeHeap.size(); }

  uint64_t& state(uint64_t index) { return (*m_state)[index]; }
  uint64_t state(uint64_t index) const { return (*m_state)[index]; }
  uint64_t& parent(uint64_t index) { return (*m_parent)[index]; }
  uint64_t parent(uint64_t index) const { return (*m_parent)[index]; }

 protected:
  // Called once by the derived constructor. columns holds every column in
  // order; state and parent are among them; indexColumns are the columns
  // whose elements are entity indexes (parent always among them).
  void registerColumns(std::vector<GenericComponentArray*> columns, ComponentArray<uint64_t>* state,
                       ComponentArray<uint64_t>* parent, std::vector<ComponentArray<uint64_t>*> indexColumns);
  // Grows every column to 2n when n is at least the capacity; returns whether it grew.
  bool grow(uint64_t n);
  void pushFree(uint64_t index);
  // Sets the high-water count directly (particle reservations raise it and
  // recompute it on release).
  void setHighWater(uint64_t highWater) { m_highWater = highWater; }

 private:
  uint64_t remapErasedIndex(uint64_t value, uint64_t start, uint64_t count) const;

  std::vector<GenericComponentArray*> m_columns;
  ComponentArray<uint64_t>* m_state = nullptr;
  ComponentArray<uint64_t>* m_parent = nullptr;
  std::vector<ComponentArray<uint64_t>*> m_indexColumns;
  uint64_t m_highWater = 0;
  uint64_t m_capacity = 0;
  // Min-heap of free indexes. Entries may go stale (a slot reserved or
  // allocated behind the heap's back); pops skip them.
  std::vector<uint64_t> m_freeHeap;
};

}  // namespace fv
