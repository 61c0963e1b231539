#include "crash_handler/elf_image.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  void* bytes = MAP_FAILED;
  if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<size_t>(info.st_size) >= sizeof(Elf64_Ehdr)) {
    bytes = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
  }
  close(descriptor);
  if (bytes == MAP_FAILED) return nullptr;
  std::unique_ptr<ElfImage> image(new ElfImage(static_cast<const uint8_t*>(bytes), static_cast<size_t>(info.st_size)));
  const auto* header = image->recordAt<Elf64_Ehdr>(0);
  if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
      header->e_ident[EI_DATA] != ELFDATA2LSB) {
    return nullptr;
  }
  return image;
}

ElfImage::~ElfImage() { munmap(const_cast<uint8_t*>(m_bytes), m_size); }

template <typename Record>
const Record* ElfImage::recordAt(uint64_t offset) const {
  if (offset > m_size || m_size - offset < sizeof(Record) || offset % alignof(Record) != 0) return nullptr;
  return reinterpret_cast<const Record*>(m_bytes + offset);
}

bool ElfImage::read(uint64_t fileOffset, void* out, size_t size) const {
  if (fileOffset > m_size || m_size - fileOffset < size) return false;
  std::memcpy(out, m_bytes + fileOffset, size);
  return true;
}

std::optional<uint64_t> ElfImage::loadBias(const Mapping& lowestMapping) const {
  const auto* header = recordAt<Elf64_Ehdr>(0);
  for (uint16_t index = 0; index < header->e_phnum; ++index) {
    const auto* segment = recordAt<Elf64_Phdr>(header->e_phoff + uint64_t{index} * header->e_phentsize);
    if (!segment || segment->p_type != PT_LOAD) continue;
    // The loader maps a segment from the page its first byte is on; the
    // segment's address and offset agree in their place within a page.
    const uint64_t pageStart = segment->p_offset - segment->p_offset % std::max<uint64_t>(segment->p_align, 1);
    const uint64_t offset = lowestMapping.fileOffset;
    if (offset < pageStart || offset >= segment->p_offset + segment->p_filesz) continue;
    return lowestMapping.start - (segment->p_vaddr - segment->p_offset + offset);
  }
  return std::nullopt;
}

std::optional<UnwindTable> ElfImage::unwindTable() const {
  const auto* header = recordAt<Elf64_Ehdr>(0);
  for (uint16_t index = 0; index < header->e_phnum; ++index) {
    const auto* segment = recordAt<Elf64_Phdr>(header->e_phoff + uint64_t{index} * header->e_phentsize);
    if (!segment || segment->p_type != PT_GNU_EH_FRAME) continue;
    // version, the encodings of the .eh_frame pointer, of the count and of
    // the table's entries; then the pointer, the count and the table.
    uint8_t opening[4] = {};
    if (!read(segment->p_offset, opening, sizeof opening) || opening[0] != kHeaderVersion ||
        opening[2] == kEncodingOmitted || (opening[2] & kEncodingRelationMask) != 0 || opening[3] != kTableEncoding) {
      return std::nullopt;
    }
    const size_t pointerSize = opening[1] == kEncodingOmitted ? 0 : encodedSize(opening[1]);
    const size_t countSize = encodedSize(opening[2]);
    if ((pointerSize == 0 && opening[1] != kEncodingOmitted) || countSize == 0) return std::nullopt;
    uint64_t count = 0;
    if (!read(segment->p_offset + sizeof opening + pointerSize, &count, countSize)) return std::nullopt;
    const bool signedCount = (opening[2] & 0x08) != 0;
    if (signedCount && countSize < 8 && (count >> (countSize * 8 - 1)) != 0) return std::nullopt;
    const uint64_t tableOffset = sizeof opening + pointerSize + countSize;
    if (tableOffset > segment->p_filesz || count > (segment->p_filesz - tableOffset) / kTableEntrySize) {
      return std::nullopt;
    }
    return UnwindTable{segment->p_vaddr, segment->p_vaddr + tableOffset, count};
  }
  return std::nullopt;
}

void ElfImage::indexFunctions() {
  m_functionsIndexed = true;
  const auto* header = recordAt<Elf64_Ehdr>(0);
  const Elf64_Shdr* symbols = nullptr;
  for (const uint32_t wanted : {uint32_t{SHT_SYMTAB}, uint32_t{SHT_DYNSYM}}) {
    for (uint16_t index = 0; index < header->e_shnum && !symbols; ++index) {
      const auto* section = recordAt<Elf64_Shdr>(header->e_shoff + uint64_t{index} * header->e_shentsize);
      if (section && section->sh_type == wanted && section->sh_entsize == sizeof(Elf64_Sym)) symbols = section;
    }
    if (symbols) break;
  }
  if (!symbols || symbols->sh_link >= header->e_shnum) return;
  const auto* names = recordAt<Elf64_Shdr>(header->e_shoff + uint64_t{symbols->sh_link} * header->e_shentsize);
  if (!names || names->sh_offset > m_size || m_size - names->sh_offset < names->sh_size) return;
  m_namesOffset = names->sh_offset;
  m_namesSize = names->sh_size;
  const uint64_t count = symbols->sh_size / sizeof(Elf64_Sym);
  for (uint64_t index = 0; index < count; ++index) {
    const auto* symbol = recordAt<Elf64_Sym>(symbols->sh_offset + index * sizeof(Elf64_Sym));
    if (!symbol) break;
    if (ELF64_ST_TYPE(symbol->st_info) != STT_FUNC || symbol->st_shndx == SHN_UNDEF || symbol->st_name >= m_namesSize) {
      continue;
    }
    m_functions.emplace_back(symbol->st_value, symbol->st_name);
  }
  std::ranges::stable_sort(m_functions, std::less{}, &std::pair<uint64_t, uint32_t>::first);
}

std::string_view ElfImage::functionStartingAt(uint64_t address) {
  if (!m_functionsIndexed) indexFunctions();
  const auto found = std::ranges::lower_bound(m_functions, address, std::less{}, &std::pair<uint64_t, uint32_t>::first);
  if (found == m_functions.end() || found->first != address) return {};
  const char* name = reinterpret_cast<const char*>(m_bytes + m_namesOffset + found->second);
  return {name, strnlen(name, m_namesSize - found->second)};
}

ElfImage* ElfImages::imageOf(const std::string& path) {
  const auto known = m_images.find(path);
  if (known != m_images.end()) return known->second.get();
  return m_images.emplace(path, ElfImage::open(path)).first->second.get();
}

}  // namespace bm::crash
