// The copy of a crashed thread's stack, made here from this process's own
// memory laid out as a thread's stack and what lies around it.
#include "crash_handler/stack_copy.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace bm::crash {
namespace {

// The tests lay out pages of this process with known bytes and known read protection, then pass
// its own process id to copyStack as if it were the crashed one. What was copied is checked
// against the source bytes. The later tests need no real stack: they fill in a copy's start and
// size by hand to check how it is cut to its mapping and which address ranges it hands out.
const uint64_t kPage = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));

// Pages of this process, each readable or not, the last never readable so
// nothing mapped beside them is read.
class PageRun {
 public:
  // Every page is filled while still writable, and only then are some closed, since a write to a
  // PROT_NONE page would fault. Because 7 is odd, any 256 bytes in a row all differ, so a copy
  // shifted by a few bytes fails the comparison.
  explicit PageRun(const std::vector<bool>& readable) : m_size((readable.size() + 1) * kPage) {
    m_bytes = static_cast<uint8_t*>(mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    for (uint64_t at = 0; at < m_size; ++at) m_bytes[at] = static_cast<uint8_t>(at * 7);
    for (size_t page = 0; page <= readable.size(); ++page) {
      if (page == readable.size() || !readable[page]) mprotect(m_bytes + page * kPage, kPage, PROT_NONE);
    }
  }
  ~PageRun() { munmap(m_bytes, m_size); }
  uint64_t address(uint64_t offset) const { return reinterpret_cast<uint64_t>(m_bytes) + offset; }
  const uint8_t* bytes(uint64_t offset) const { return m_bytes + offset; }

 private:
  uint64_t m_size;
  uint8_t* m_bytes;
};

TEST(StackCopy, CopiesFromTheStackPointerUpToTheFirstPageThatCannotBeRead) {
  struct Case {
    const char* what;
    std::vector<bool> readable;
    uint64_t stackPointer;  // from the run's start
    uint64_t start;         // of the copy, from the run's start
    uint64_t size;
  };
  // In the third case the pointer lies 8 bytes below the first readable page, so the copy begins
  // at kPage and holds both pages above. In the fourth the next page is closed too, and nothing is
  // copied.
  const Case cases[] = {
      {"a stack of two pages", {true, true}, 100, 100, 2 * kPage - 100},
      {"a stack pointer at a page's start", {true, true}, kPage, kPage, kPage},
      {"a stack pointer on the guard page below the stack", {false, true, true}, kPage - 8, kPage, 2 * kPage},
      {"a stack pointer on no page that can be read, nor the next", {false, false, true}, 8, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PageRun run(c.readable);
    StackCopy copy = roomForStackCopy();
    copyStack(copy, getpid(), run.address(c.stackPointer));
    EXPECT_EQ(copy.size, c.size);
    if (c.size == 0) continue;
    EXPECT_EQ(copy.start, run.address(c.start));
    EXPECT_EQ(std::memcmp(copy.bytes.get(), run.bytes(c.start), copy.size), 0);
  }
}

TEST(StackCopy, CopiesNoMoreThanItsLimit) {
  // Two readable pages beyond the limit make sure that the limit ends the copy, not the closed
  // page.
  const PageRun run(std::vector<bool>(kStackCopyPages + 2, true));
  StackCopy copy = roomForStackCopy();
  copyStack(copy, getpid(), run.address(100));
  // The limit counts whole pages from the one holding the stack pointer, so the 100 bytes below
  // the pointer come off the size.
  EXPECT_EQ(copy.size, kStackCopyPages * kPage - 100);
  EXPECT_EQ(std::memcmp(copy.bytes.get(), run.bytes(100), copy.size), 0);
}

TEST(StackCopy, OnlyThePartInsideTheStacksMappingIsKept) {
  // The last two mappings touch and have the same permissions, so only the boundary at
  // 0x7f0000021000 separates them. A copy from 0x7f0000010000 can therefore keep 0x11000 bytes.
  const std::vector<Mapping> mappings = parseMemoryMaps(
      "7f0000000000-7f0000001000 ---p 00000000 00:00 0 \n"
      "7f0000001000-7f0000021000 rw-p 00000000 00:00 0 \n"
      "7f0000021000-7f0000022000 rw-p 00000000 00:00 0 \n");
  struct Case {
    const char* what;
    uint64_t start;
    size_t size;
    size_t kept;
  };
  const Case cases[] = {
      {"inside the stack", 0x7f0000010000, 0x1000, 0x1000},
      {"run on into the mapping above", 0x7f0000010000, 0x12000, 0x11000},
      {"started where nothing is mapped", 0x7f0000030000, 0x1000, 0},
      {"nothing read", 0x7f0000010000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StackCopy copy;
    copy.start = c.start;
    copy.size = c.size;
    keepWithinItsMapping(copy, mappings);
    EXPECT_EQ(copy.size, c.kept);
  }
}

// A process that ended before its maps were read leaves only the copy.
TEST(StackCopy, WithNoMapsTheWholeCopyIsKept) {
  StackCopy copy;
  copy.start = 0x7f0000010000;
  copy.size = 0x12000;
  // With maps, this same range is cut to 0x11000 above.
  keepWithinItsMapping(copy, {});
  EXPECT_EQ(copy.size, 0x12000u);
}

// The copy holds 0x1000 up to, but not including, 0x1010. Eight bytes from 0x1009 would end one
// byte too far, and a range is refused whole, not shortened.
TEST(StackCopy, HandsOutOnlyBytesItHolds) {
  StackCopy copy;
  copy.start = 0x1000;
  copy.size = 16;
  copy.bytes.reset(new uint8_t[16]);
  EXPECT_EQ(copy.at(0x1000, 16), copy.bytes.get());
  EXPECT_EQ(copy.at(0x1008, 8), copy.bytes.get() + 8);
  EXPECT_EQ(copy.at(0x1009, 8), nullptr);
  EXPECT_EQ(copy.at(0xff8, 8), nullptr);
  EXPECT_EQ(copy.at(0x1010, 1), nullptr);
}

}  // namespace
}  // namespace bm::crash
