#pragma once
// An ELF file of the crashed process (its program, a shared library), read
// from disk: the bytes a walk needs from it once the process may be gone,
// the table that finds each function's unwind information, and the names of
// its functions. The file is read with pread into buffers of its own, only
// the parts a report needs, never mapped: a file cut shorter on disk while
// the report is made (a library rewritten in place) then fails a read, where
// a mapping's page past the file's new end would kill the handler by SIGBUS.
#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "crash_handler/module_map.h"

namespace bm::crash {

// The sorted table of .eh_frame_hdr (the PT_GNU_EH_FRAME segment): one entry
// (function start, its unwind entry) of two 32-bit offsets from the header
// for each function, searched by address. Addresses are the file's own.
struct UnwindTable {
  uint64_t headerAddress = 0;  // the entries' offsets count from here
  uint64_t entriesAddress = 0;
  uint64_t entryCount = 0;
};

class ElfImage {
 public:
  // Nothing when the file cannot be opened or read, or is no 64-bit
  // little-endian ELF file.
  static std::unique_ptr<ElfImage> open(const std::string& path);
  ~ElfImage();
  ElfImage(const ElfImage&) = delete;
  ElfImage& operator=(const ElfImage&) = delete;

  // The file's device and inode, as fstat gave them when it was opened.
  uint64_t device() const { return m_device; }
  uint64_t inode() const { return m_inode; }

  // Copies size bytes from the file's offset; false when they are not all in
  // the file (as long as it was when opened, and still is).
  bool read(uint64_t fileOffset, void* out, size_t size);

  // What the loader added to the file's own addresses where it mapped the
  // file, from the file's lowest mapping (its first page, where the loader
  // maps its first segment): the mapping's start less the file's address of
  // the mapping's first byte. One number for the whole file: a mapping
  // higher up may begin on a page two segments share, which tells neither.
  // Nothing when no loadable segment of the file holds that byte.
  std::optional<uint64_t> loadBias(const Mapping& lowestMapping) const;

  // Nothing when the file has no such table, one in a form other than the
  // sorted 32-bit one every linker writes, or one not wholly in the file.
  std::optional<UnwindTable> unwindTable();

  // The name (as the file holds it, mangled) of a function whose symbol
  // begins exactly at the file's address: from the full symbol table, or
  // where the file was stripped of it, from the exported ones. Of several
  // symbols at one address, the first the table lists. "" when none begins
  // there, or its name does not end inside its string table.
  std::string functionStartingAt(uint64_t address);

 private:
  ElfImage(int descriptor, uint64_t size) : m_descriptor(descriptor), m_size(size) {}
  bool liesInFile(uint64_t fileOffset, uint64_t size) const {
    return fileOffset <= m_size && m_size - fileOffset >= size;
  }
  // Reads exactly size bytes at the offset from the file itself; false when
  // they do not lie in the file or it has become shorter since it was opened.
  bool readFromFile(uint64_t fileOffset, void* out, size_t size) const;
  // The block of the file numbered so (kBlockSize bytes, or the file's rest),
  // read at its first use; nullptr when it cannot be read whole.
  const uint8_t* blockAt(uint64_t blockIndex);
  void indexFunctions();

  int m_descriptor = -1;
  uint64_t m_size = 0;  // the file's size when opened
  uint64_t m_device = 0;
  uint64_t m_inode = 0;
  Elf64_Ehdr m_header{};
  // Empty when the program headers do not lie in the file, or are of another size than Elf64_Phdr.
  std::vector<Elf64_Phdr> m_segments;
  // Blocks read by read(), by their number: a walk reads code and unwind
  // tables a word at a time, many words from each block it reads.
  std::unordered_map<uint64_t, std::unique_ptr<uint8_t[]>> m_blocks;
  // Defined functions by address (stable: the table's order among equals),
  // with their names' offsets in the string table; made at the first lookup.
  bool m_functionsIndexed = false;
  std::vector<std::pair<uint64_t, uint32_t>> m_functions;
  uint64_t m_namesOffset = 0;
  uint64_t m_namesSize = 0;
};

// The file a mapping was made from, as a walk finds it on disk.
struct MappedFile {
  // nullptr when the file cannot be read as ELF, or is not the one mapped.
  ElfImage* image = nullptr;
  // The file now under the mapping's path is another than the one mapped:
  // it was replaced on disk since.
  bool replaced = false;
};

// The files of one crashed process, each opened at its first use and kept
// for the rest of the report.
class ElfImages {
 public:
  // nullptr when the file cannot be read as ELF (tried once).
  ElfImage* imageOf(const std::string& path);
  // The file under the mapping's path, checked against the mapping's device
  // and inode: the maps may have been read long before (at the player's
  // start, when it was killed before its maps could be read at the crash),
  // and a file is opened only when a walk first needs it.
  MappedFile fileOf(const Mapping& mapping);

 private:
  std::map<std::string, std::unique_ptr<ElfImage>, std::less<>> m_images;
};

}  // namespace bm::crash
