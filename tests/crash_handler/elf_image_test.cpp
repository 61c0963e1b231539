// The ELF files of a process as the handler reads them from disk, checked
// against this test program and the C library as the loader mapped them here.
#include "crash_handler/elf_image.h"

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

// A small ELF file written out by the test: two functions in its symbol
// table, their names in its string table, an unwind table of two entries,
// and after the string table a section of other bytes that a name read past
// its table's end would run into.
struct TinyElf {
  static constexpr uint64_t kSegmentsOffset = 0x40;
  static constexpr uint64_t kUnwindTableOffset = 0xb0;
  static constexpr uint64_t kSymbolsOffset = 0xd0;
  static constexpr uint64_t kNamesOffset = 0x118;
  static constexpr uint64_t kOtherBytesOffset = 0x124;
  static constexpr uint64_t kSectionsOffset = 0x130;
  static constexpr uint64_t kFileSize = kSectionsOffset + 4 * sizeof(Elf64_Shdr);
  static constexpr uint64_t kAlphaAddress = 0x1000;
  static constexpr uint64_t kBetaAddress = 0x1010;
  static constexpr const char kNames[] = "\0alpha\0beta";  // 12 bytes with the closing NUL
  static constexpr const char kOtherBytes[] = "\0decoy";
  static constexpr uint32_t kAlphaName = 1;
  static constexpr uint32_t kBetaName = 7;

  Elf64_Ehdr header{};
  Elf64_Phdr load{};
  Elf64_Phdr unwindSegment{};
  // version, the encodings of the .eh_frame pointer, the count and the entries
  uint8_t unwindOpening[4] = {1, 0x1b, 0x03, 0x3b};
  int32_t ehFramePointer = 0;
  uint32_t unwindCount = 2;
  int32_t unwindEntries[4] = {};
  Elf64_Sym symbols[3] = {};  // the null symbol, alpha, beta
  Elf64_Shdr sections[4] = {};  // the null section, the symbols, their names, other bytes

  TinyElf() {
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_phoff = kSegmentsOffset;
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = 2;
    header.e_shoff = kSectionsOffset;
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 4;
    load = {PT_LOAD, PF_R | PF_X, 0, 0, 0, kFileSize, 0x2000, 0x1000};
    unwindSegment = {PT_GNU_EH_FRAME, PF_R, kUnwindTableOffset, kUnwindTableOffset, kUnwindTableOffset, 28, 28, 4};
    // Each function's start and its unwind entry, counted from the table's header.
    const int32_t tableStart = static_cast<int32_t>(kUnwindTableOffset);
    const int32_t entries[4] = {static_cast<int32_t>(kAlphaAddress) - tableStart, 0x200,
                                static_cast<int32_t>(kBetaAddress) - tableStart, 0x220};
    std::memcpy(unwindEntries, entries, sizeof entries);
    const unsigned char function = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
    symbols[1] = {kAlphaName, function, STV_DEFAULT, 1, kAlphaAddress, 16};
    symbols[2] = {kBetaName, function, STV_DEFAULT, 1, kBetaAddress, 16};
    sections[1] = {0, SHT_SYMTAB, 0, 0, kSymbolsOffset, sizeof symbols, 2, 1, 8, sizeof(Elf64_Sym)};
    sections[2] = {0, SHT_STRTAB, 0, 0, kNamesOffset, sizeof kNames, 0, 0, 1, 0};
    sections[3] = {0, SHT_PROGBITS, 0, 0, kOtherBytesOffset, sizeof kOtherBytes, 0, 0, 1, 0};
  }

  void writeTo(const std::string& path) const {
    std::string bytes(kFileSize, '\0');
    const auto place = [&](uint64_t offset, const void* record, size_t size) {
      std::memcpy(bytes.data() + offset, record, size);
    };
    place(0, &header, sizeof header);
    place(kSegmentsOffset, &load, sizeof load);
    place(kSegmentsOffset + sizeof load, &unwindSegment, sizeof unwindSegment);
    place(kUnwindTableOffset, unwindOpening, sizeof unwindOpening);
    place(kUnwindTableOffset + 4, &ehFramePointer, sizeof ehFramePointer);
    place(kUnwindTableOffset + 8, &unwindCount, sizeof unwindCount);
    place(kUnwindTableOffset + 12, unwindEntries, sizeof unwindEntries);
    place(kSymbolsOffset, symbols, sizeof symbols);
    place(kNamesOffset, kNames, sizeof kNames);
    place(kOtherBytesOffset, kOtherBytes, sizeof kOtherBytes);
    place(kSectionsOffset, sections, sizeof sections);
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

// Each row corrupts one field of the small file as a damaged or hostile file
// may: what lies past the file's end, or past the table it belongs to, is
// never read, and a name is one the file gives the function or none.
TEST(ElfImage, ACorruptedFileIsRefusedPartByPartNeverReadPastItsBounds) {
  struct Case {
    const char* what;
    std::function<void(TinyElf&)> corrupt;
    const char* alphaName;
    const char* betaName;
    bool placed;                             // a load bias is found
    std::optional<uint64_t> unwindEntries;   // the unwind table's count, when it is found
  };
  const uint64_t end = TinyElf::kFileSize;
  const Case cases[] = {
      {"intact", [](TinyElf&) {}, "alpha", "beta", true, 2},
      {"section headers past the file's end", [&](TinyElf& elf) { elf.header.e_shoff = end; }, "", "", true, 2},
      {"section headers running past the file's end",
       [&](TinyElf& elf) { elf.header.e_shoff = end - sizeof(Elf64_Shdr); }, "", "", true, 2},
      {"section headers of another size", [](TinyElf& elf) { elf.header.e_shentsize = 32; }, "", "", true, 2},
      {"the symbols' string table linked past the section headers",
       [](TinyElf& elf) {
         elf.header.e_shnum = 3;
         elf.sections[1].sh_link = 3;
       },
       "", "", true, 2},
      {"the symbols linked to a section that is no string table",
       [](TinyElf& elf) { elf.sections[1].sh_link = 3; }, "", "", true, 2},
      // Listed first of two symbols at beta's address: skipped, so beta's own name is the one found.
      {"a name past its string table",
       [](TinyElf& elf) {
         elf.symbols[1].st_value = TinyElf::kBetaAddress;
         elf.symbols[1].st_name = sizeof TinyElf::kNames + 1;
       },
       "", "beta", true, 2},
      {"a name not ended inside its string table",
       [](TinyElf& elf) { elf.sections[2].sh_size = TinyElf::kBetaName + 3; }, "alpha", "", true, 2},
      {"the string table past the file's end", [&](TinyElf& elf) { elf.sections[2].sh_offset = end; }, "", "", true,
       2},
      {"the string table running past the file's end", [&](TinyElf& elf) { elf.sections[2].sh_size = end; }, "", "",
       true, 2},
      {"the symbol table running past the file's end", [&](TinyElf& elf) { elf.sections[1].sh_size = end; }, "", "",
       true, 2},
      {"symbols of another size", [](TinyElf& elf) { elf.sections[1].sh_entsize = 16; }, "", "", true, 2},
      {"program headers of another size", [](TinyElf& elf) { elf.header.e_phentsize = 32; }, "alpha", "beta", false,
       std::nullopt},
      {"program headers running past the file's end",
       [&](TinyElf& elf) { elf.header.e_phoff = end - sizeof(Elf64_Phdr); }, "alpha", "beta", false, std::nullopt},
      {"the unwind table's segment past the file's end",
       [&](TinyElf& elf) { elf.unwindSegment.p_offset = end; }, "alpha", "beta", true, std::nullopt},
      {"the unwind table's segment and count running past the file's end",
       [&](TinyElf& elf) {
         elf.unwindSegment.p_filesz = end;
         elf.unwindCount = static_cast<uint32_t>((end - 12) / 8);
       },
       "alpha", "beta", true, std::nullopt},
      {"an unwind table count past its segment", [](TinyElf& elf) { elf.unwindCount = 3; }, "alpha", "beta", true,
       std::nullopt},
  };
  test::TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TinyElf elf;
    c.corrupt(elf);
    const std::string path = folder / "tiny.so";
    elf.writeTo(path);
    ASSERT_EQ(std::filesystem::file_size(path), TinyElf::kFileSize);
    const std::unique_ptr<ElfImage> image = ElfImage::open(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->functionStartingAt(TinyElf::kAlphaAddress), c.alphaName);
    EXPECT_EQ(image->functionStartingAt(TinyElf::kBetaAddress), c.betaName);
    Mapping lowest;
    lowest.start = 0x7f0000000000;
    EXPECT_EQ(image->loadBias(lowest), c.placed ? std::optional<uint64_t>(lowest.start) : std::nullopt);
    const std::optional<UnwindTable> table = image->unwindTable();
    EXPECT_EQ(table ? std::optional<uint64_t>(table->entryCount) : std::nullopt, c.unwindEntries);
  }
}

// The file under a map line's path is the walk's only where it is the file
// the line was read for. A library replaced on disk (a new file renamed over
// it, as an upgrade does) while the player ran is another file under the
// same path, whose names and unwind tables would be wrong for the mapping.
TEST(ElfImage, AFileIsReadForAMappingOnlyWhereItIsTheMappedOne) {
  enum class Change { kNone, kOtherInode, kOtherDevice, kReplacedByRename };
  struct Case {
    const char* what;
    Change change;
    bool read;
  };
  const Case cases[] = {
      {"the map line's file", Change::kNone, true},
      {"a map line whose inode differs from the file's", Change::kOtherInode, false},
      {"a map line whose device differs from the file's", Change::kOtherDevice, false},
      {"the file replaced by another renamed over it", Change::kReplacedByRename, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder folder;
    const std::string path = folder / "libtiny.so";
    TinyElf().writeTo(path);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // A folder on a filesystem of no real device (tmpfs: major 0) tells files by their inode alone.
    const bool read = c.read || (c.change == Change::kOtherDevice && major(info.st_dev) == 0);
    char line[256];
    std::snprintf(line, sizeof line, "7f0000000000-7f0000001000 r-xp 00000000 %x:%02x %llu   %s\n",
                  major(info.st_dev) + (c.change == Change::kOtherDevice ? 1 : 0), minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino + (c.change == Change::kOtherInode ? 1 : 0)),
                  path.c_str());
    const std::vector<Mapping> mappings = parseMemoryMaps(line);
    ASSERT_EQ(mappings.size(), 1u);
    if (c.change == Change::kReplacedByRename) {
      TinyElf().writeTo(folder / "libtiny.so.new");
      ASSERT_EQ(std::rename((folder / "libtiny.so.new").c_str(), path.c_str()), 0);
    }
    ElfImages images;
    const MappedFile file = images.fileOf(mappings[0]);
    EXPECT_EQ(file.image != nullptr, read);
    EXPECT_EQ(file.replaced, !read);
    if (file.image) {
      EXPECT_EQ(file.image->functionStartingAt(TinyElf::kAlphaAddress), "alpha");
    }
  }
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
