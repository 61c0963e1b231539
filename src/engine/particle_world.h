#pragma once
// The particles of the particle emitters: eight columns and the runs of free
// indexes from which emitters reserve their blocks.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/component_array.h"
#include "engine/world_base.h"
#include "framework/math_types.h"

namespace fv {

// An inclusive run of indexes.
struct IndexRange {
  uint64_t first = 0;
  uint64_t last = 0;
};

class ParticleWorld : public WorldBase {
 public:
  ParticleWorld();

  void reset() override;

  // Takes the lowest free index, as every world does.
  uint64_t createEntity();
  // Empties the index in every column; the free list is not touched.
  void clearEntityComponents(uint64_t index);
  // Every maximal run of indexes 1 .. capacity - 1 that is neither allocated
  // nor reserved, ascending.
  void rebuildFreeRanges();
  // The free runs; rebuilt first when creation or reservation changed them.
  const std::vector<IndexRange>& freeRanges();

  // Reserves size indexes from the first free run long enough (first fit),
  // marks them 0x4000 and raises the high-water count to the block's end.
  // Returns the block's first index, or nothing when no run is long enough.
  std::optional<uint64_t> reserveBlock(uint64_t size);
  // Gives a reserved block back: its slots are emptied and freed, and the
  // high-water count becomes one past the last index still allocated or
  // reserved.
  void releaseBlock(uint64_t first, uint64_t size);

  // ---- columns, in order
  ComponentArray<uint64_t> states;      // 0 0x1, 0x2, 0x4000, 0x40000
  ComponentArray<uint32_t> flags;       // 1
  ComponentArray<uint64_t> parents;     // 2
  ComponentArray<bm::Vec3> positions;   // 3
  ComponentArray<bm::Vec3> scales;      // 4
  ComponentArray<bm::Vec3> velocities;  // 5
  ComponentArray<float> ages;           // 6 seconds
  ComponentArray<int32_t> seeds;        // 7 random state

 private:
  std::vector<IndexRange> m_freeRanges;
  bool m_rangesStale = true;
};

}  // namespace fv
