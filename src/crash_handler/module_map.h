#pragma once
// Which file of the crashed process an address lies in, and where in that
// file, read from the process's memory maps (/proc/<pid>/maps). The offset is
// the one the file's own tools take (addr2line -e FILE OFFSET), for the
// player's position-independent program and for shared libraries alike, so a
// frame can be looked up later on any machine that has the same files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::crash {

// One line of the maps: a range of addresses and what is mapped there.
struct Mapping {
  uint64_t start = 0;
  uint64_t end = 0;  // one past the last address
  bool executable = false;  // its permissions let code run there ("r-xp")
  // The process may write there ("rw-p"): what it holds may differ from its file's bytes.
  bool writable = false;
  uint64_t fileOffset = 0;  // where in the file start lies; a file's address is start + (its offset - fileOffset)
  // The mapped file's device (as makedev gives it) and inode; 0 for memory no file holds.
  uint64_t device = 0;
  uint64_t inode = 0;
  // The file, or the kernel's name in brackets ("[vdso]", "[heap]"); "" for
  // anonymous memory. A file removed since it was mapped ends in " (deleted)".
  std::string path;
};

// Memory that no file holds: code there was made at run time (a JIT
// compiler's), and nothing describes its frames.
bool isAnonymous(const Mapping& mapping);

// The mapping was made from a file that is still on disk under its path (not
// one removed since, whose name a newer file may have): its bytes there are
// the mapping's, unless the process wrote to it (writable). A walk may read
// such memory from the file, with no system call and after the process is gone.
bool isMappedFromFileOnDisk(const Mapping& mapping);

// Whether a file on disk, by its device and inode as fstat gives them, is
// the one the mapping was made from: a file replaced on disk under the
// mapping's path (a library upgraded while the player ran) is another, whose
// names and unwind tables would be wrong for the mapping. Some filesystems
// number a file's device one way in the maps and another way to fstat (a
// btrfs subvolume, an overlay filesystem: numbers of no real device, major
// 0); where either number is such, the inode alone tells.
bool isFileOfMapping(const Mapping& mapping, uint64_t device, uint64_t inode);

// The mappings of a maps text, in its order (the kernel's: from the lowest
// address up); lines that do not read as a mapping are left out.
std::vector<Mapping> parseMemoryMaps(std::string_view mapsText);

struct ModuleAddress {
  std::string module;   // the mapped file's name, without its folder
  uint64_t offset = 0;  // the address less the start of that file's lowest mapping
};

// Nothing when no file is mapped at the address (anonymous memory, or none).
std::optional<ModuleAddress> findModuleAddress(const std::vector<Mapping>& mappings, uint64_t address);

// The mapping that holds the address; nullptr when none does. The mappings
// are in the kernel's order.
const Mapping* findMapping(const std::vector<Mapping>& mappings, uint64_t address);

// What a stack walk does after a frame, from where the frame's address lies.
enum class WalkOn {
  // To the frame's caller, as the unwind information of its file tells.
  kStep,
  // The frame's address is exact (the stack's top, or the one a signal
  // interrupted) yet holds no code: a call through a null or wild function
  // pointer jumped there, and the return address it pushed is at the stack
  // pointer. The walk goes on from that caller.
  kFromReturnAddress,
  // Anonymous code, which has no unwind information (what unwinding guesses
  // there is a bogus frame), or a caller's address that holds no code (the
  // stack is lost): the frame is the last.
  kStop,
};

// mappings empty: the maps could not be read, and only a null address stops the walk.
WalkOn walkOnAfter(const std::vector<Mapping>& mappings, uint64_t address, bool exactAddress);

}  // namespace bm::crash
