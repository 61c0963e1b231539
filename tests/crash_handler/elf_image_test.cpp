// The ELF files of a process as the handler reads them from disk, checked
// against this test program and the C library as the loader mapped them here.
#include "crash_handler/elf_image.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_folder.h"

// A function of this program with a name no compiler changes.
extern "C" [[gnu::noinline]] int elfImageTestFunction(int value) { return value * 3 + 1; }

namespace bm::crash {
namespace {

// The file holding a function of this process as the memory maps tell it,
// its lowest mapping, and the loader's own load bias of it.
struct LoadedFile {
  std::string path;
  Mapping lowest;
  uint64_t loaderBias = 0;
};

LoadedFile loadedFileOf(const void* function) {
  std::ifstream file("/proc/self/maps");
  std::stringstream text;
  text << file.rdbuf();
  const std::vector<Mapping> mappings = parseMemoryMaps(text.str());
  LoadedFile loaded;
  const Mapping* holding = findMapping(mappings, reinterpret_cast<uint64_t>(function));
  if (!holding) return loaded;
  loaded.path = holding->path;
  for (const Mapping& mapping : mappings) {
    if (mapping.path == loaded.path) {
      loaded.lowest = mapping;
      break;
    }
  }
  Dl_info info{};
  link_map* object = nullptr;
  if (dladdr1(function, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) != 0 && object) {
    loaded.loaderBias = object->l_addr;
  }
  return loaded;
}

TEST(ElfImage, PlacesTheFileWhereTheLoaderMappedIt) {
  const void* functions[] = {reinterpret_cast<const void*>(&elfImageTestFunction),
                             reinterpret_cast<const void*>(&poll)};
  for (const void* function : functions) {
    const LoadedFile loaded = loadedFileOf(function);
    SCOPED_TRACE(loaded.path);
    ASSERT_FALSE(loaded.path.empty());
    const std::unique_ptr<ElfImage> image = ElfImage::open(loaded.path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->loadBias(loaded.lowest), loaded.loaderBias);
  }
}

// This program keeps its full symbol table; the C library has only its
// exported symbols. Of several names at one address any may come, so the
// exported one is checked by where it leads.
TEST(ElfImage, NamesAFunctionOnlyAtItsStart) {
  const LoadedFile program = loadedFileOf(reinterpret_cast<const void*>(&elfImageTestFunction));
  const std::unique_ptr<ElfImage> programImage = ElfImage::open(program.path);
  ASSERT_TRUE(programImage);
  const uint64_t start = reinterpret_cast<uint64_t>(&elfImageTestFunction) - program.loaderBias;
  EXPECT_EQ(programImage->functionStartingAt(start), "elfImageTestFunction");
  EXPECT_EQ(programImage->functionStartingAt(start + 1), "");

  const LoadedFile library = loadedFileOf(reinterpret_cast<const void*>(&poll));
  const std::unique_ptr<ElfImage> libraryImage = ElfImage::open(library.path);
  ASSERT_TRUE(libraryImage);
  const std::string exported(libraryImage->functionStartingAt(reinterpret_cast<uint64_t>(&poll) - library.loaderBias));
  ASSERT_FALSE(exported.empty());
  EXPECT_EQ(dlsym(RTLD_DEFAULT, exported.c_str()), reinterpret_cast<void*>(&poll)) << exported;
}

// The table found in the file is the one this process has in memory: its
// count, and an entry for the function above, counted from the header.
TEST(ElfImage, FindsTheUnwindTableTheProcessHasInMemory) {
  const LoadedFile program = loadedFileOf(reinterpret_cast<const void*>(&elfImageTestFunction));
  const std::unique_ptr<ElfImage> image = ElfImage::open(program.path);
  ASSERT_TRUE(image);
  const std::optional<UnwindTable> table = image->unwindTable();
  ASSERT_TRUE(table);
  const auto* header = reinterpret_cast<const uint8_t*>(program.loaderBias + table->headerAddress);
  EXPECT_EQ(header[0], 1) << "the header's version";
  uint32_t count = 0;
  std::memcpy(&count, reinterpret_cast<const void*>(program.loaderBias + table->entriesAddress - sizeof count),
              sizeof count);
  EXPECT_EQ(table->entryCount, count);
  const auto* entries = reinterpret_cast<const int32_t*>(program.loaderBias + table->entriesAddress);
  bool found = false;
  for (uint64_t entry = 0; entry < table->entryCount && !found; ++entry) {
    found = reinterpret_cast<uintptr_t>(header) + entries[2 * entry] ==
            reinterpret_cast<uintptr_t>(&elfImageTestFunction);
  }
  EXPECT_TRUE(found) << "no entry for the function";
}

TEST(ElfImage, AFileThatIsNoElfFileIsNotOpened) {
  test::TempFolder folder;
  const std::string text = folder / "notes.txt";
  std::ofstream(text) << std::string(256, 'x');
  const std::string tiny = folder / "tiny";
  std::ofstream(tiny) << "\x7f" "ELF";
  for (const std::string& path : {text, tiny, folder / "missing.so", folder.path()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ElfImage::open(path));
  }
}

// One opening a file for a whole report, whether it opened or not.
TEST(ElfImage, EachFileIsOpenedOnce) {
  ElfImages images;
  const std::string program = std::filesystem::read_symlink("/proc/self/exe");
  ElfImage* first = images.imageOf(program);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(images.imageOf(program), first);
  EXPECT_EQ(images.imageOf("/nonexistent/library.so"), nullptr);
  EXPECT_EQ(images.imageOf("/nonexistent/library.so"), nullptr);
}

// A library rewritten in place while a report is made: its file is cut
// shorter under the open image, at each step of the image's reading. What
// was not read before the cut is refused, no signal raised.
TEST(ElfImage, AFileCutShorterWhileOpenFailsItsReadsInsteadOfRaisingASignal) {
  struct Case {
    const char* what;
    bool namedBeforeTheCut;
    bool tableFoundBeforeTheCut;
  };
  const Case cases[] = {
      {"cut once opened", false, false},
      {"cut once its functions are indexed", true, false},
      {"cut once its unwind table is found", false, true},
  };
  const LoadedFile program = loadedFileOf(reinterpret_cast<const void*>(&elfImageTestFunction));
  const uint64_t start = reinterpret_cast<uint64_t>(&elfImageTestFunction) - program.loaderBias;
  // The ELF header and the program headers stay; the rest is gone.
  constexpr off_t kCutSize = 4096;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder folder;
    const std::string copy = folder / "program";
    ASSERT_TRUE(std::filesystem::copy_file(program.path, copy));
    const uint64_t size = std::filesystem::file_size(copy);
    const std::unique_ptr<ElfImage> image = ElfImage::open(copy);
    ASSERT_TRUE(image);
    if (c.namedBeforeTheCut) {
      ASSERT_EQ(image->functionStartingAt(start), "elfImageTestFunction");
    }
    if (c.tableFoundBeforeTheCut) {
      ASSERT_TRUE(image->unwindTable());
    }
    ASSERT_EQ(truncate(copy.c_str(), kCutSize), 0);
    EXPECT_EQ(image->functionStartingAt(start), "");
    if (!c.tableFoundBeforeTheCut) {
      EXPECT_FALSE(image->unwindTable());
    }
    uint64_t word = 0;
    EXPECT_FALSE(image->read(size - sizeof word, &word, sizeof word));
  }
}

}  // namespace
}  // namespace bm::crash
