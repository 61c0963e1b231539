// Where an address of a crashed process lies: the mapped file and the offset
// its own tools take, read from a small memory maps text.
#include "crash_handler/module_map.h"

#include <gtest/gtest.h>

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
    "7ffd10000000-7ffd10002000 r-xp 00000000 00:00 0                          [vdso]";

TEST(ModuleMap, ReadsEveryMappingLineAndLeavesOutTheRest) {
  const std::vector<Mapping> mappings = parseMemoryMaps(kMemoryMaps);
  ASSERT_EQ(mappings.size(), 9u);
  EXPECT_EQ(mappings[1].start, 0x55d0c8a42000u);
  EXPECT_EQ(mappings[1].end, 0x55d0c8f00000u);
  EXPECT_EQ(mappings[1].path, "/opt/tavro/tavro");
  EXPECT_EQ(mappings[4].path, "") << "anonymous memory";
  EXPECT_EQ(mappings[7].path, "/tmp/a folder/lib with blanks.so");
  EXPECT_EQ(mappings[8].path, "[vdso]") << "the last line, with no line break after it";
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

}  // namespace
}  // namespace bm::crash
