// What the crash handler spends on one large library of a crashed player:
// opening it, finding its unwind table, and for each of its frames the reads
// a walk makes (the table's binary search, the function's unwind entry) and
// the function's name. The library is read from the page cache, as it is
// for a player that has it mapped. Libraries missing on this machine are
// skipped.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "crash_handler/elf_image.h"

namespace {

using bm::crash::ElfImage;

// Frames of one report in the library: a deep stack in a driver or a compiler.
constexpr int kFramesNamed = 32;
// The words libunwind reads of one function's unwind entry and its common entry.
constexpr int kWordsOfAnUnwindEntry = 24;

const char* const kLibraries[] = {
    "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1",
    "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
};

// A table entry: the function's start and its unwind entry, from the table's header.
struct TableEntry {
  int32_t functionStart = 0;
  int32_t unwindEntry = 0;
};

// The table's entries of functions spread over the library. Both libraries
// hold their table in their first segment, whose file offsets are its
// addresses.
std::vector<TableEntry> spreadEntries(ElfImage& image, const bm::crash::UnwindTable& table) {
  std::vector<TableEntry> entries;
  for (int frame = 0; frame < kFramesNamed; ++frame) {
    const uint64_t index = table.entryCount * static_cast<uint64_t>(frame) / kFramesNamed;
    TableEntry entry;
    if (image.read(table.entriesAddress + index * sizeof entry, &entry, sizeof entry)) entries.push_back(entry);
  }
  return entries;
}

void BM_OpenAndNameFramesOfALibrary(benchmark::State& state) {
  const char* path = kLibraries[state.range(0)];
  state.SetLabel(path);
  if (access(path, R_OK) != 0) {
    state.SkipWithError("not on this machine");
    return;
  }
  int64_t named = 0;
  for (auto _ : state) {
    const std::unique_ptr<ElfImage> image = ElfImage::open(path);
    const std::optional<bm::crash::UnwindTable> table = image ? image->unwindTable() : std::nullopt;
    if (!table) {
      state.SkipWithError("no unwind table");
      return;
    }
    for (const TableEntry& wanted : spreadEntries(*image, *table)) {
      // The binary search a walk's lookup makes in the table.
      uint64_t low = 0;
      uint64_t high = table->entryCount;
      while (high - low > 1) {
        const uint64_t middle = (low + high) / 2;
        TableEntry entry;
        image->read(table->entriesAddress + middle * sizeof entry, &entry, sizeof entry);
        (entry.functionStart <= wanted.functionStart ? low : high) = middle;
      }
      // The unwind entry, a word at a time.
      for (int word = 0; word < kWordsOfAnUnwindEntry; ++word) {
        uint64_t value = 0;
        image->read(table->headerAddress + wanted.unwindEntry + word * sizeof value, &value, sizeof value);
        benchmark::DoNotOptimize(value);
      }
      const std::string name(image->functionStartingAt(table->headerAddress + wanted.functionStart));
      named += name.empty() ? 0 : 1;
    }
  }
  state.counters["named"] = benchmark::Counter(static_cast<double>(named), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OpenAndNameFramesOfALibrary)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
