#include "crash_handler/unwind_address_space.h"

#include <sys/ucontext.h>
#include <sys/uio.h>

#include <cstdlib>
#include <cstring>
#include <optional>

// libunwind's search of a .eh_frame_hdr table, the one its own ptrace address
// space uses: exported by libunwind-x86_64.so.8 but declared in none of its
// headers. It reads the table and the unwind entries through the address
// space's accessors, with table_data and segbase as addresses in the walked
// process.
extern "C" int _Ux86_64_dwarf_search_unwind_table(unw_addr_space_t space, unw_word_t instruction,
                                                 unw_dyn_info_t* info, unw_proc_info_t* procedure,
                                                 int needUnwindInfo, void* argument);

namespace bm::crash {
namespace {

// For each of libunwind's registers (UNW_X86_64_RAX up to UNW_X86_64_RIP),
// its place in the kernel's signal context.
constexpr int kSignalContextIndexOf[UNW_X86_64_RIP + 1] = {
    REG_RAX, REG_RDX, REG_RCX, REG_RBX, REG_RSI, REG_RDI, REG_RBP, REG_RSP, REG_R8,
    REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};

// An entry of a .eh_frame_hdr table: two 32-bit offsets.
constexpr uint64_t kUnwindTableEntrySize = 8;

int noFloatRegister(unw_addr_space_t, unw_regnum_t, unw_fpreg_t*, int, void*) { return -UNW_EBADREG; }
int noResume(unw_addr_space_t, unw_cursor_t*, void*) { return -UNW_EINVAL; }
// Code registered at run time with libunwind's own list: the player has none.
int noDynamicList(unw_addr_space_t, unw_word_t*, void*) { return -UNW_ENOINFO; }
// Names come from functionStartingAt, which knows the unwind information's
// start of the function; libunwind's own lookup by nearest symbol is not used.
int noProcedureName(unw_addr_space_t, unw_word_t, char*, size_t, unw_word_t*, void*) { return -UNW_ENOINFO; }

// What the search allocated for the unwind information, freed as libunwind's
// ptrace address space frees it.
void putUnwindInfo(unw_addr_space_t, unw_proc_info_t* procedure, void*) {
  if (!procedure->unwind_info) return;
  std::free(procedure->unwind_info);
  procedure->unwind_info = nullptr;
}

}  // namespace

ThreadRegisters registersOfSignalContext(const uint64_t (&registers)[kRegisterCount]) {
  ThreadRegisters table;
  for (int reg = 0; reg <= UNW_X86_64_RIP; ++reg) table.values[reg] = registers[kSignalContextIndexOf[reg]];
  return table;
}

ThreadRegisters registersOfStoppedThread(const user_regs_struct& registers) {
  ThreadRegisters table;
  table.values[UNW_X86_64_RAX] = registers.rax;
  table.values[UNW_X86_64_RDX] = registers.rdx;
  table.values[UNW_X86_64_RCX] = registers.rcx;
  table.values[UNW_X86_64_RBX] = registers.rbx;
  table.values[UNW_X86_64_RSI] = registers.rsi;
  table.values[UNW_X86_64_RDI] = registers.rdi;
  table.values[UNW_X86_64_RBP] = registers.rbp;
  table.values[UNW_X86_64_RSP] = registers.rsp;
  table.values[UNW_X86_64_R8] = registers.r8;
  table.values[UNW_X86_64_R9] = registers.r9;
  table.values[UNW_X86_64_R10] = registers.r10;
  table.values[UNW_X86_64_R11] = registers.r11;
  table.values[UNW_X86_64_R12] = registers.r12;
  table.values[UNW_X86_64_R13] = registers.r13;
  table.values[UNW_X86_64_R14] = registers.r14;
  table.values[UNW_X86_64_R15] = registers.r15;
  table.values[UNW_X86_64_RIP] = registers.rip;
  return table;
}

UnwindAddressSpace::UnwindAddressSpace(pid_t pid, std::vector<Mapping> mappings, StackCopy crashedStack)
    : m_pid(pid), m_mappings(std::move(mappings)), m_crashedStack(std::move(crashedStack)) {
  unw_accessors_t accessors{};
  accessors.find_proc_info = findProcedure;
  accessors.put_unwind_info = putUnwindInfo;
  accessors.get_dyn_info_list_addr = noDynamicList;
  accessors.access_mem = accessMemory;
  accessors.access_reg = accessRegister;
  accessors.access_fpreg = noFloatRegister;
  accessors.resume = noResume;
  accessors.get_proc_name = noProcedureName;
  m_space = unw_create_addr_space(&accessors, 0);
}

UnwindAddressSpace::~UnwindAddressSpace() {
  if (m_space) unw_destroy_addr_space(m_space);
}

bool UnwindAddressSpace::startCursor(unw_cursor_t& cursor, const ThreadRegisters& registers) {
  if (!m_space) return false;
  CursorSource& source = m_cursorSources.emplace_back(CursorSource{this, registers});
  return unw_init_remote(&cursor, m_space, &source) == 0;
}

const Mapping* UnwindAddressSpace::lowestMappingOf(const std::string& path) const {
  for (const Mapping& mapping : m_mappings) {
    if (mapping.path == path) return &mapping;
  }
  return nullptr;
}

bool UnwindAddressSpace::readFromFile(const Mapping& mapping, uint64_t address, void* out, size_t size) {
  if (!isMappedFromFileOnDisk(mapping) || mapping.end - address < size) return false;
  ElfImage* image = m_images.fileOf(mapping).image;
  return image && image->read(address - mapping.start + mapping.fileOffset, out, size);
}

bool UnwindAddressSpace::read(uint64_t address, void* out, size_t size) {
  if (const uint8_t* copied = m_crashedStack.at(address, size)) {
    std::memcpy(out, copied, size);
    return true;
  }
  // Code and unwind tables: what the process could not change comes from its
  // file, with no system call.
  const Mapping* mapping = findMapping(m_mappings, address);
  if (mapping && !mapping->writable && readFromFile(*mapping, address, out, size)) return true;
  // The rest (the other threads' stacks, what the process wrote) while it lives.
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  if (process_vm_readv(m_pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size)) return true;
  // Once it is gone, a file's data as the file holds it: the walk reads it
  // only for the address of a function's personality routine (its unwind
  // information names it through a pointer in the file's data), which it
  // never calls. Without it, no frame of a function with cleanups unwinds.
  return mapping && mapping->writable && readFromFile(*mapping, address, out, size);
}

std::string UnwindAddressSpace::functionStartingAt(uint64_t address) {
  const Mapping* mapping = findMapping(m_mappings, address);
  if (!mapping || !isMappedFromFileOnDisk(*mapping)) return {};
  ElfImage* image = m_images.fileOf(*mapping).image;
  const Mapping* lowest = lowestMappingOf(mapping->path);
  const std::optional<uint64_t> bias = image ? image->loadBias(*lowest) : std::nullopt;
  return bias ? image->functionStartingAt(address - *bias) : std::string();
}

bool UnwindAddressSpace::isInReplacedFile(uint64_t address) {
  const Mapping* mapping = findMapping(m_mappings, address);
  return mapping && isMappedFromFileOnDisk(*mapping) && m_images.fileOf(*mapping).replaced;
}

int UnwindAddressSpace::findProcedure(unw_addr_space_t space, unw_word_t instruction, unw_proc_info_t* procedure,
                                      int needUnwindInfo, void* source) {
  UnwindAddressSpace& self = *static_cast<CursorSource*>(source)->addressSpace;
  const Mapping* mapping = findMapping(self.m_mappings, instruction);
  if (!mapping || !isMappedFromFileOnDisk(*mapping)) return -UNW_ENOINFO;
  ElfImage* image = self.m_images.fileOf(*mapping).image;
  const std::optional<UnwindTable> table = image ? image->unwindTable() : std::nullopt;
  const std::optional<uint64_t> bias = table ? image->loadBias(*self.lowestMappingOf(mapping->path)) : std::nullopt;
  if (!bias) return -UNW_ENOINFO;
  // The table as it lies in the process: the accessors serve its bytes from the file.
  unw_dyn_info_t info{};
  info.start_ip = mapping->start;
  info.end_ip = mapping->end;
  info.format = UNW_INFO_FORMAT_REMOTE_TABLE;
  info.u.rti.segbase = *bias + table->headerAddress;
  info.u.rti.table_data = *bias + table->entriesAddress;
  info.u.rti.table_len = table->entryCount * kUnwindTableEntrySize / sizeof(unw_word_t);
  return _Ux86_64_dwarf_search_unwind_table(space, instruction, &info, procedure, needUnwindInfo, source);
}

// The crashed process's memory is only read: a write would change what the
// thread runs when its signal handler returns.
int UnwindAddressSpace::accessMemory(unw_addr_space_t, unw_word_t address, unw_word_t* value, int write,
                                     void* source) {
  if (write) return -UNW_EINVAL;
  return static_cast<CursorSource*>(source)->addressSpace->read(address, value, sizeof *value) ? 0 : -UNW_EINVAL;
}

int UnwindAddressSpace::accessRegister(unw_addr_space_t, unw_regnum_t reg, unw_word_t* value, int write,
                                       void* source) {
  if (write) return -UNW_EREADONLYREG;
  if (reg < 0 || reg > UNW_X86_64_RIP) return -UNW_EBADREG;
  *value = static_cast<CursorSource*>(source)->registers.values[reg];
  return 0;
}

}  // namespace bm::crash
