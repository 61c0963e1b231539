#include "gfx/draw_lists.h"

namespace bm::gfx {

// Nothing queues draw lists or writes the shared rings yet, so a frame has
// nothing to flush.
void flushDrawLists() {}
void flushFrameBuffers() {}

}  // namespace bm::gfx
