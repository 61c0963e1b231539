#include "crash_handler/elf_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bm::crash {
namespace {

// The pointer encodings of .eh_frame_hdr (the DWARF exception-header
// encodings): the low four bits give the form, the high ones what the value
// is relative to.
constexpr uint8_t kEncodingOmitted = 0xff;
constexpr uint8_t kEncodingFormMask = 0x0f;
constexpr uint8_t kEncodingRelationMask = 0x70;
// Offsets from the header's start as signed 32-bit numbers: the binary-search
// table's form.
constexpr uint8_t kTableEncoding = 0x3b;
constexpr uint8_t kHeaderVersion = 1;
constexpr uint64_t kTableEntrySize = 8;

// What read() takes from the file at once: a walk's reads of one function's
// unwind information and of its table's search mostly fall in a few blocks.
constexpr uint64_t kBlockSize = 4096;
// Symbols read at once while the table is indexed: a large library's table
// runs to megabytes, read in pieces of 96 KiB.
constexpr uint64_t kSymbolsAtOnce = 4096;
// A name is read in pieces of this size up to its NUL: most are short, a
// few mangled ones run to kilobytes.
constexpr size_t kNamePiece = 256;

// The size of a fixed-size encoded value; 0 for the variable-length forms
// (LEB128), which no linker uses in this header.
size_t encodedSize(uint8_t encoding) {
  switch (encoding & kEncodingFormMask) {
    case 0x00: return 8;  // an address
    case 0x02: case 0x0a: return 2;
    case 0x03: case 0x0b: return 4;
    case 0x04: case 0x0c: return 8;
    default: return 0;
  }
}

}  // namespace

std::unique_ptr<ElfImage> ElfImage::open(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat info {};
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) < sizeof(Elf64_Ehdr)) {
    close(descriptor);
    return nullptr;
  }
  std::unique_ptr<ElfImage> image(new ElfImage(descriptor, static_cast<uint64_t>(info.st_size)));
  image->m_device = info.st_dev;
  image->m_inode = info.st_ino;
  Elf64_Ehdr& header = image->m_header;
  if (!image->readFromFile(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
    return nullptr;
  }
  // Program headers of another size, or not in the file, leave the file
  // without segments: it is neither placed nor unwound, but still names.
  const uint64_t segmentsSize = uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
  if (header.e_phentsize == sizeof(Elf64_Phdr) && image->liesInFile(header.e_phoff, segmentsSize)) {
    image->m_segments.resize(header.e_phnum);
    // They lie in the file as it was: it has become shorter since.
    if (!image->readFromFile(header.e_phoff, image->m_segments.data(), segmentsSize)) return nullptr;
  }
  return image;
}

ElfImage::~ElfImage() { close(m_descriptor); }

bool ElfImage::readFromFile(uint64_t fileOffset, void* out, size_t size) const {
  if (!liesInFile(fileOffset, size)) return false;
  auto* bytes = static_cast<uint8_t*>(out);
  for (size_t done = 0; done < size;) {
    const ssize_t step = pread(m_descriptor, bytes + done, size - done, static_cast<off_t>(fileOffset + done));
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) return false;  // the file ends early, or cannot be read
    done += static_cast<size_t>(step);
  }
  return true;
}

const uint8_t* ElfImage::blockAt(uint64_t blockIndex) {
  const auto known = m_blocks.find(blockIndex);
  if (known != m_blocks.end()) return known->second.get();
  const uint64_t start = blockIndex * kBlockSize;
  if (start >= m_size) return nullptr;
  auto block = std::make_unique<uint8_t[]>(kBlockSize);
  if (!readFromFile(start, block.get(), std::min(kBlockSize, m_size - start))) return nullptr;
  return m_blocks.emplace(blockIndex, std::move(block)).first->second.get();
}

bool ElfImage::read(uint64_t fileOffset, void* out, size_t size) {
  if (!liesInFile(fileOffset, size)) return false;
  auto* bytes = static_cast<uint8_t*>(out);
  for (size_t done = 0; done < size;) {
    const uint64_t at = fileOffset + done;
    const uint8_t* block = blockAt(at / kBlockSize);
    if (!block) return false;
    const size_t inBlock = std::min<uint64_t>(size - done, kBlockSize - at % kBlockSize);
    std::memcpy(bytes + done, block + at % kBlockSize, inBlock);
    done += inBlock;
  }
  return true;
}

std::optional<uint64_t> ElfImage::loadBias(const Mapping& lowestMapping) const {
  for (const Elf64_Phdr& segment : m_segments) {
    if (segment.p_type != PT_LOAD) continue;
    // The loader maps a segment from the page its first byte is on; the
    // segment's address and offset agree in their place within a page.
    const uint64_t pageStart = segment.p_offset - segment.p_offset % std::max<uint64_t>(segment.p_align, 1);
    const uint64_t offset = lowestMapping.fileOffset;
    if (offset < pageStart || offset >= segment.p_offset + segment.p_filesz) continue;
    return lowestMapping.start - (segment.p_vaddr - segment.p_offset + offset);
  }
  return std::nullopt;
}

std::optional<UnwindTable> ElfImage::unwindTable() {
  for (const Elf64_Phdr& segment : m_segments) {
    if (segment.p_type != PT_GNU_EH_FRAME) continue;
    // A table running past the file's end would send the walk to entries
    // the file does not hold.
    if (!liesInFile(segment.p_offset, segment.p_filesz)) return std::nullopt;
    // version, the encodings of the .eh_frame pointer, of the count and of
    // the table's entries; then the pointer, the count and the table.
    uint8_t opening[4] = {};
    if (!read(segment.p_offset, opening, sizeof opening) || opening[0] != kHeaderVersion ||
        opening[2] == kEncodingOmitted || (opening[2] & kEncodingRelationMask) != 0 || opening[3] != kTableEncoding) {
      return std::nullopt;
    }
    const size_t pointerSize = opening[1] == kEncodingOmitted ? 0 : encodedSize(opening[1]);
    const size_t countSize = encodedSize(opening[2]);
    if ((pointerSize == 0 && opening[1] != kEncodingOmitted) || countSize == 0) return std::nullopt;
    uint64_t count = 0;
    if (!read(segment.p_offset + sizeof opening + pointerSize, &count, countSize)) return std::nullopt;
    const bool signedCount = (opening[2] & 0x08) != 0;
    if (signedCount && countSize < 8 && (count >> (countSize * 8 - 1)) != 0) return std::nullopt;
    const uint64_t tableOffset = sizeof opening + pointerSize + countSize;
    if (tableOffset > segment.p_filesz || count > (segment.p_filesz - tableOffset) / kTableEntrySize) {
      return std::nullopt;
    }
    return UnwindTable{segment.p_vaddr, segment.p_vaddr + tableOffset, count};
  }
  return std::nullopt;
}

void ElfImage::indexFunctions() {
  m_functionsIndexed = true;
  if (m_header.e_shentsize != sizeof(Elf64_Shdr)) return;
  std::vector<Elf64_Shdr> sections(m_header.e_shnum);
  if (!readFromFile(m_header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) return;
  const Elf64_Shdr* symbols = nullptr;
  for (const uint32_t wanted : {uint32_t{SHT_SYMTAB}, uint32_t{SHT_DYNSYM}}) {
    for (const Elf64_Shdr& section : sections) {
      if (section.sh_type == wanted && section.sh_entsize == sizeof(Elf64_Sym)) {
        symbols = &section;
        break;
      }
    }
    if (symbols) break;
  }
  if (!symbols || symbols->sh_link >= sections.size()) return;
  const Elf64_Shdr& names = sections[symbols->sh_link];
  if (names.sh_type != SHT_STRTAB || !liesInFile(names.sh_offset, names.sh_size) ||
      !liesInFile(symbols->sh_offset, symbols->sh_size)) {
    return;
  }
  const uint64_t count = symbols->sh_size / sizeof(Elf64_Sym);
  std::vector<Elf64_Sym> piece(std::min(count, kSymbolsAtOnce));
  for (uint64_t first = 0; first < count; first += piece.size()) {
    const uint64_t inPiece = std::min<uint64_t>(piece.size(), count - first);
    if (!readFromFile(symbols->sh_offset + first * sizeof(Elf64_Sym), piece.data(), inPiece * sizeof(Elf64_Sym))) {
      m_functions.clear();  // the file has become shorter: no names rather than some
      return;
    }
    for (uint64_t index = 0; index < inPiece; ++index) {
      const Elf64_Sym& symbol = piece[index];
      if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF || symbol.st_name >= names.sh_size) {
        continue;
      }
      m_functions.emplace_back(symbol.st_value, symbol.st_name);
    }
  }
  m_namesOffset = names.sh_offset;
  m_namesSize = names.sh_size;
  std::ranges::stable_sort(m_functions, std::less{}, &std::pair<uint64_t, uint32_t>::first);
}

std::string ElfImage::functionStartingAt(uint64_t address) {
  if (!m_functionsIndexed) indexFunctions();
  const auto found = std::ranges::lower_bound(m_functions, address, std::less{}, &std::pair<uint64_t, uint32_t>::first);
  if (found == m_functions.end() || found->first != address) return {};
  std::string name;
  char piece[kNamePiece];
  for (uint64_t at = found->second; at < m_namesSize;) {
    const size_t length = std::min<uint64_t>(sizeof piece, m_namesSize - at);
    if (!readFromFile(m_namesOffset + at, piece, length)) return {};
    const auto* end = static_cast<const char*>(std::memchr(piece, '\0', length));
    if (end) return name.append(piece, static_cast<size_t>(end - piece));
    name.append(piece, length);
    at += length;
  }
  return {};  // a name cut off by its table's end may be another's start
}

ElfImage* ElfImages::imageOf(const std::string& path) {
  const auto known = m_images.find(path);
  if (known != m_images.end()) return known->second.get();
  return m_images.emplace(path, ElfImage::open(path)).first->second.get();
}

MappedFile ElfImages::fileOf(const Mapping& mapping) {
  ElfImage* image = imageOf(mapping.path);
  if (image && !isFileOfMapping(mapping, image->device(), image->inode())) return MappedFile{nullptr, true};
  return MappedFile{image, false};
}

}  // namespace bm::crash
