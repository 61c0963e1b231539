#pragma once
// The crashed process as libunwind walks it: a libunwind address space whose
// accessors the handler serves itself. Registers come from a table (the
// crash message's, or a stopped thread's); memory from the crashed thread's
// stack copy, else from the files on disk for what the process mapped from
// them unchanged (code, unwind tables), else from the living process, else
// (the process gone) from the files for their data too; each function's
// unwind information from its file's .eh_frame_hdr table. So the
// crashed thread's walk needs nothing of the process once its stack is
// copied and its maps read: a player killed meanwhile still gets that stack
// whole, with its functions' names.
#include <libunwind.h>
#include <sys/types.h>
#include <sys/user.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "crash_handler/elf_image.h"
#include "crash_handler/module_map.h"
#include "crash_handler/stack_copy.h"
#include "platform/crash/crash_protocol.h"

namespace bm::crash {

// A thread's general registers in libunwind's numbering (UNW_X86_64_RAX
// up to UNW_X86_64_RIP).
struct ThreadRegisters {
  uint64_t values[UNW_X86_64_RIP + 1] = {};
};

// From the crash message's registers, in the kernel's signal-context order.
ThreadRegisters registersOfSignalContext(const uint64_t (&registers)[kRegisterCount]);
// From a thread stopped under ptrace.
ThreadRegisters registersOfStoppedThread(const user_regs_struct& registers);

class UnwindAddressSpace {
 public:
  // mappings: the process's memory maps; crashedStack: the crashed thread's
  // stack copy (empty when none was made).
  UnwindAddressSpace(pid_t pid, std::vector<Mapping> mappings, StackCopy crashedStack);
  ~UnwindAddressSpace();
  UnwindAddressSpace(const UnwindAddressSpace&) = delete;
  UnwindAddressSpace& operator=(const UnwindAddressSpace&) = delete;

  const std::vector<Mapping>& mappings() const { return m_mappings; }

  // Starts a cursor at the registers (kept here for as long as the cursor
  // reads them: the address space's life). False when libunwind could not.
  bool startCursor(unw_cursor_t& cursor, const ThreadRegisters& registers);

  // Reads the process's memory as a walk sees it; false when no source holds all of it.
  bool read(uint64_t address, void* out, size_t size);

  // The (mangled) name of a function whose symbol begins exactly at the
  // address, from its file's symbols; "" when none is known to.
  std::string functionStartingAt(uint64_t address);

  // The address lies in a mapping whose file on disk is no longer the one
  // mapped (replaced since): nothing is read from that file, so no frame
  // there is named or unwound by it.
  bool isInReplacedFile(uint64_t address);

 private:
  // What a cursor hands back to the accessors it calls.
  struct CursorSource {
    UnwindAddressSpace* addressSpace = nullptr;
    ThreadRegisters registers;
  };
  static int findProcedure(unw_addr_space_t space, unw_word_t instruction, unw_proc_info_t* procedure,
                           int needUnwindInfo, void* source);
  static int accessMemory(unw_addr_space_t space, unw_word_t address, unw_word_t* value, int write, void* source);
  static int accessRegister(unw_addr_space_t space, unw_regnum_t reg, unw_word_t* value, int write, void* source);
  const Mapping* lowestMappingOf(const std::string& path) const;
  bool readFromFile(const Mapping& mapping, uint64_t address, void* out, size_t size);

  pid_t m_pid = 0;
  std::vector<Mapping> m_mappings;
  StackCopy m_crashedStack;
  ElfImages m_images;
  unw_addr_space_t m_space = nullptr;
  // What each started cursor hands back to the accessors; never moved.
  std::deque<CursorSource> m_cursorSources;
};

}  // namespace bm::crash
