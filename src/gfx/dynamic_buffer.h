#pragma once
// A CPU-side growable copy of a GPU buffer whose contents change every frame.
// Writers copy bytes into the CPU copy; the buffer uploads them through the
// render device at once or at an explicit flush, and replaces its GPU buffer
// by a larger one when the copy has grown, keeping the old one alive for a
// few frames because the GPU may still read it. Main thread only.
#include <cstdint>
#include <vector>

#include "gfx/context.h"

namespace bm::gfx {

enum DynamicBufferOptions : uint32_t {
  kDynamicBufferDeferred = 0x1,           // writes wait for the owner's flush
  kDynamicBufferUploadEveryWrite = 0x2,   // every write is uploaded at once
};

// Frames a replaced GPU buffer outlives its retirement: destroyed by the
// first flush more than this many frames later.
inline constexpr uint64_t kRetiredBufferFrames = 3;

struct RetiredBuffer {
  uint64_t frameNumber = 0;
  Buffer_t* buffer = nullptr;
};

struct DynamicBuffer {
  uint32_t options = 0;           // DynamicBufferOptions
  Buffer_t* gpuBuffer = nullptr;  // null until a flush finds data
  std::vector<uint8_t> cpuCopy;   // its size is the CPU capacity
  uint64_t gpuCapacity = 0;       // size of the current GPU buffer, 0 without one
  uint64_t highWaterMark = 0;     // largest end offset ever written
  uint64_t writeCursor = 0;
  uint64_t uploadSize = 0;        // leading bytes an update uploads
  uint32_t bindFlags = 0;         // BufferFlags of the GPU buffer
  uint32_t usage = 0;             // carried to the buffer description
  std::vector<RetiredBuffer> retired;

  DynamicBuffer() = default;
  // The owner calls release first; the record only frees its own storage.
  ~DynamicBuffer() = default;
  DynamicBuffer(const DynamicBuffer&) = delete;
  DynamicBuffer& operator=(const DynamicBuffer&) = delete;

  uint64_t cpuCapacity() const { return cpuCopy.size(); }

  void init(uint64_t capacity, uint32_t bindFlags, uint32_t usage, uint32_t options);
  void write(const void* source, uint64_t length, uint64_t offset);
  // Writes at the cursor and returns where; for constant buffers the cursor
  // then moves on to the device's constant-buffer alignment.
  uint64_t append(const void* source, uint64_t length);
  // Uploads the CPU copy, destroys retired buffers old enough, resets the cursor.
  void flush();
  // Destroys the GPU buffer and every retired one, frees the CPU copy.
  void release();
};

}  // namespace bm::gfx
