// Where an address of a crashed process lies: the mapped file and the offset
// its own tools take, read from a small memory maps text.
#include "crash_handler/module_map.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <optional>
#include <string>

namespace bm::crash {
namespace {

// A position-independent program and a shared library, each mapped from its
// first page up, a file whose name holds blanks, anonymous memory, the
// kernel's code page, and a line that is no mapping.
constexpr const char* kMemoryMaps =
    "55d0c8a00000-55d0c8a42000 r--p 00000000 fe:00 1001                       /opt/tavro/tavro\n"
    "55d0c8a42000-55d0c8f00000 r-xp 00042000 fe:00 1001                       /opt/tavro/tavro\n"
    "55d0c8f00000-55d0c8f10000 rw-p 00500000 fe:00 1001                       /opt/tavro/tavro\n"
    "55d0c9000000-55d0c9100000 rw-p 00000000 00:00 0                          [heap]\n"
    "7f1200000000-7f1200021000 rw-p 00000000 00:00 0 \n"
    "7f1234000000-7f1234100000 r--p 00000000 fe:00 2002                       /usr/lib/dri/swrast_dri.so\n"
    "7f1234100000-7f1234900000 r-xp 00100000 fe:00 2002                       /usr/lib/dri/swrast_dri.so\n"
    "not a mapping\n"
    "7f1234a00000-7f1234a01000 r--p 00000000 fe:00 3003                       /tmp/a folder/lib with blanks.so\n"
    "7f1234b00000-7f1234b02000 r-xp 00001000 fe:00 4004                       /opt/tavro/plugin.so (deleted)\n"
    "7ffd10000000-7ffd10002000 r-xp 00000000 00:00 0                          [vdso]";

TEST(ModuleMap, ReadsEveryMappingLineAndLeavesOutTheRest) {
  const std::vector<Mapping> mappings = parseMemoryMaps(kMemoryMaps);
  ASSERT_EQ(mappings.size(), 10u);
  EXPECT_EQ(mappings[1].start, 0x55d0c8a42000u);
  EXPECT_EQ(mappings[1].end, 0x55d0c8f00000u);
  EXPECT_EQ(mappings[1].fileOffset, 0x42000u);
  EXPECT_EQ(mappings[1].path, "/opt/tavro/tavro");
  EXPECT_EQ(mappings[1].device, makedev(0xfe, 0x00));
  EXPECT_EQ(mappings[1].inode, 1001u);
  EXPECT_EQ(mappings[2].fileOffset, 0x500000u);
  EXPECT_EQ(mappings[5].device, makedev(0xfe, 0x00));
  EXPECT_EQ(mappings[5].inode, 2002u);
  EXPECT_EQ(mappings[4].device, 0u) << "anonymous memory";
  EXPECT_EQ(mappings[4].inode, 0u) << "anonymous memory";
  EXPECT_EQ(mappings[4].path, "") << "anonymous memory";
  EXPECT_EQ(mappings[7].path, "/tmp/a folder/lib with blanks.so");
  EXPECT_EQ(mappings[8].path, "/opt/tavro/plugin.so (deleted)");
  EXPECT_EQ(mappings[9].path, "[vdso]") << "the last line, with no line break after it";
}

TEST(ModuleMap, NamesTheFileAnAddressLiesInAndTheOffsetFromItsLowestMapping) {
  struct Case {
    const char* what;
    uint64_t address;
    std::optional<ModuleAddress> expected;
  };
  const Case cases[] = {
      {"the program's first page", 0x55d0c8a00010, ModuleAddress{"tavro", 0x10}},
      {"the program's code", 0x55d0c8a42abc, ModuleAddress{"tavro", 0x42abc}},
      {"the program's last byte", 0x55d0c8f0ffff, ModuleAddress{"tavro", 0x50ffff}},
      {"a library's code", 0x7f12347a1b2c, ModuleAddress{"swrast_dri.so", 0x7a1b2c}},
      {"a file whose name holds blanks", 0x7f1234a00020, ModuleAddress{"lib with blanks.so", 0x20}},
      {"the kernel's code page", 0x7ffd10000100, ModuleAddress{"[vdso]", 0x100}},
      {"anonymous memory", 0x7f1200000010, std::nullopt},
      {"below every mapping", 0x1000, std::nullopt},
      {"just past the program", 0x55d0c8f10000, std::nullopt},
      {"nowhere", 0, std::nullopt},
  };
  const std::vector<Mapping> mappings = parseMemoryMaps(kMemoryMaps);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<ModuleAddress> found = findModuleAddress(mappings, c.address);
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (!found) continue;
    EXPECT_EQ(found->module, c.expected->module);
    EXPECT_EQ(found->offset, c.expected->offset);
  }
}

// Which memory a walk may read from the file it was mapped from (unless the
// process wrote to it): a file still on disk under the mapping's name.
TEST(ModuleMap, ReadsWhichMappingsHoldCodeWhichHoldNoFileAndWhichTheirFileHolds) {
  struct Case {
    size_t index;
    bool executable;
    bool writable;
    bool anonymous;
    bool fromFileOnDisk;
  };
  const Case cases[] = {
      {0, false, false, false, true},   // the program's first page
      {1, true, false, false, true},    // the program's code
      {2, false, true, false, true},    // the program's data
      {3, false, true, true, false},    // [heap]
      {4, false, true, true, false},    // anonymous memory with no name
      {6, true, false, false, true},    // a library's code
      {8, true, false, false, false},   // a library removed since: its name may be a newer file's
      {9, true, false, false, false},   // [vdso]: the kernel's code, with unwind information of its own but no file
  };
  const std::vector<Mapping> mappings = parseMemoryMaps(kMemoryMaps);
  ASSERT_EQ(mappings.size(), 10u);
  for (const Case& c : cases) {
    SCOPED_TRACE(mappings[c.index].path);
    EXPECT_EQ(mappings[c.index].executable, c.executable);
    EXPECT_EQ(mappings[c.index].writable, c.writable);
    EXPECT_EQ(isAnonymous(mappings[c.index]), c.anonymous);
    EXPECT_EQ(isMappedFromFileOnDisk(mappings[c.index]), c.fromFileOnDisk);
  }
}

// The file found on disk against the map line: the same inode on the same
// device, except where a filesystem numbers the device differently for the
// maps and for fstat (no real device: major 0).
TEST(ModuleMap, AFileIsTheMappedOneOnlyWithTheMapLinesInode) {
  struct Case {
    const char* what;
    const char* mapDevice;
    uint64_t fileDevice;
    uint64_t fileInode;
    bool mapped;
  };
  const Case cases[] = {
      {"the map line's device and inode", "fe:01", makedev(0xfe, 0x01), 2002, true},
      {"another inode: the file was replaced", "fe:01", makedev(0xfe, 0x01), 2003, false},
      {"another device", "fe:01", makedev(0xfe, 0x02), 2002, false},
      {"a large device number", "103:10", makedev(0x103, 0x10), 2002, true},
      {"a btrfs subvolume: two numbers of no device", "00:1f", makedev(0, 0x2a), 2002, true},
      {"an overlay filesystem: its own number to fstat", "fe:01", makedev(0, 0x3c), 2002, true},
      {"an overlay filesystem's file replaced", "fe:01", makedev(0, 0x3c), 2003, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Mapping> mappings = parseMemoryMaps(
        std::string("7f1234100000-7f1234900000 r-xp 00100000 ") + c.mapDevice + " 2002   /usr/lib/libz.so.1\n");
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(isFileOfMapping(mappings[0], c.fileDevice, c.fileInode), c.mapped);
  }
}

// Code a JIT compiler made, between the program and a library; a data
// mapping; and a named anonymous region holding code.
constexpr const char* kMapsWithMadeCode =
    "55d0c8a00000-55d0c8a42000 r--p 00000000 fe:00 1001                       /opt/tavro/tavro\n"
    "55d0c8a42000-55d0c8f00000 r-xp 00042000 fe:00 1001                       /opt/tavro/tavro\n"
    "55d0c8f00000-55d0c8f10000 rw-p 00500000 fe:00 1001                       /opt/tavro/tavro\n"
    "7f0f2a56b000-7f0f2a56c000 r-xp 00000000 00:00 0 \n"
    "7f0f2a570000-7f0f2a580000 rwxp 00000000 00:00 0                          [anon:jit]\n"
    "7f1234100000-7f1234900000 r-xp 00100000 fe:00 2002                       /usr/lib/dri/swrast_dri.so\n";

TEST(ModuleMap, AWalkGoesOnFromFileCodeResumesAfterAJumpToNoCodeAndStopsInMadeCode) {
  struct Case {
    const char* what;
    uint64_t address;
    bool exactAddress;
    WalkOn expected;
  };
  const Case cases[] = {
      {"the program's code", 0x55d0c8a42abc, false, WalkOn::kStep},
      {"a library's code, where a signal struck", 0x7f12347a1b2c, true, WalkOn::kStep},
      {"made code where a signal struck", 0x7f0f2a56b000, true, WalkOn::kStop},
      {"made code a caller called from", 0x7f0f2a56b010, false, WalkOn::kStop},
      {"a named anonymous region's code", 0x7f0f2a571000, false, WalkOn::kStop},
      {"a call through a null pointer", 0, true, WalkOn::kFromReturnAddress},
      {"a call into data", 0x55d0c8f00010, true, WalkOn::kFromReturnAddress},
      {"a caller's address in data: the stack is lost", 0x55d0c8f00010, false, WalkOn::kStop},
      {"a caller's address nowhere", 0x3f8000003f800000, false, WalkOn::kStop},
  };
  const std::vector<Mapping> mappings = parseMemoryMaps(kMapsWithMadeCode);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(walkOnAfter(mappings, c.address, c.exactAddress), c.expected);
  }
}

// A player whose maps could not be read still gets its stack as libunwind
// walks it, up to a null address.
TEST(ModuleMap, WithNoMapsAWalkStopsOnlyAtANullAddress) {
  EXPECT_EQ(walkOnAfter({}, 0x55d0c8a42abc, false), WalkOn::kStep);
  EXPECT_EQ(walkOnAfter({}, 0x3f8000003f800000, false), WalkOn::kStep);
  EXPECT_EQ(walkOnAfter({}, 0, true), WalkOn::kStop);
}

}  // namespace
}  // namespace bm::crash
