#include "crash_handler/crash_report.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "crash_handler/module_map.h"
#include "platform/replace_file.h"

namespace bm::crash {
namespace {

constexpr const char* kRegisterNames[kRegisterCount] = {
    "r8", "r9",  "r10", "r11", "r12", "r13", "r14",    "r15",    "rdi", "rsi",     "rbp",     "rbx",
    "rdx", "rax", "rcx", "rsp", "rip", "eflags", "csgsfs", "err", "trapno", "oldmask", "cr2"};

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string shortHex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The player's note of its start's step, as one line of printable text: it
// may have no closing NUL, and any byte of it may be wrong.
std::string startWorkNote(const CrashMessage& crash) {
  const size_t length = strnlen(crash.startWork, sizeof crash.startWork);
  if (length == 0) return "none";
  std::string note(crash.startWork, length);
  for (char& character : note) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte < 0x20 || byte == 0x7f) character = '?';
  }
  return note;
}

// "#3 0x00007f12345678ab swrast_dri.so + 0x6a1b2c  someFunction + 44": the
// file and offset to look the frame up by, then its function where known.
// Code made at run time has neither: its region of the maps tells which
// mapping of the memory maps (a JIT compiler's) holds it.
std::string frameLine(size_t depth, const StackFrame& frame, const std::vector<Mapping>& mappings) {
  std::string line = "  #" + std::to_string(depth) + " " + hex(frame.instruction) + " ";
  const Mapping* mapping = findMapping(mappings, frame.instruction);
  const std::optional<ModuleAddress> module = findModuleAddress(mappings, frame.instruction);
  if (mapping && mapping->executable && isAnonymous(*mapping)) {
    line += "anonymous executable memory " + shortHex(mapping->start) + "-" + shortHex(mapping->end);
  } else {
    line += module ? module->module + " + " + shortHex(module->offset) : std::string("??");
  }
  if (frame.kind == FrameKind::kSignalFrame) line += std::string("  ") + kSignalFrameName;
  if (frame.fileReplaced) line += kFileReplacedMark;
  if (!frame.function.empty()) line += "  " + frame.function + " + " + std::to_string(frame.offset);
  if (frame.kind == FrameKind::kReturnAddressFromStack) line += kReadFromStackMark;
  return line + "\n";
}

// Why the player's other threads and maps are not in a report.
constexpr const char* kNotFoundInProcReason =
    "the player could not be found in /proc, which numbers the processes of another PID namespace";

// What a block says in place of a thread's stack the handler did not read.
const char* notReadLine(ThreadRead read) {
  switch (read) {
    case ThreadRead::kNotStopped: return "  not read: the thread could not be stopped\n";
    case ThreadRead::kRegistersNotRead:
      return "  not read: its registers could not be read (the player ended meanwhile)\n";
    case ThreadRead::kStackNotWalked: return "  stack not read: the handler ran out of time\n";
    case ThreadRead::kWalked: break;
  }
  return "";
}

// A signal a process sent (kill, tgkill, sigqueue: its code is 0 or below)
// has a sender and no fault address: the field the kernel fills with a
// fault's address holds the sender's process id then.
std::string faultOrSender(const CrashMessage& crash) {
  if (crash.signalCode > 0) return "fault address: " + hex(crash.faultAddress) + "\n";
  std::string line = "sent by: process " + std::to_string(crash.senderPid);
  if (crash.senderPid == crash.pid) line += " (the player itself)";
  return line + ", user " + std::to_string(crash.senderUid) + "\n";
}

std::string threadBlock(const ThreadStack& thread, bool crashed, const std::vector<Mapping>& mappings) {
  std::string text = "\nthread " + std::to_string(thread.tid) + " \"" + thread.name + "\"";
  if (crashed) text += kCrashedThreadMark;
  text += "\n";
  if (thread.read == ThreadRead::kNotStopped || thread.read == ThreadRead::kRegistersNotRead) {
    return text + notReadLine(thread.read);
  }
  text += "  rip " + hex(thread.instructionPointer) + " rsp " + hex(thread.stackPointer) + " rbp " +
          hex(thread.framePointer) + "\n";
  for (size_t depth = 0; depth < thread.frames.size(); ++depth)
    text += frameLine(depth, thread.frames[depth], mappings);
  return text + notReadLine(thread.read);
}

}  // namespace

std::string formatCrashReport(const CrashMessage& crash, const std::vector<ThreadStack>& threads,
                              const std::string& memoryMaps, PlayerRead read) {
  std::string text = "crash report\n";
  text += kReportPidLabel + std::to_string(crash.pid) + "\n";
  const char* signalName = sigabbrev_np(crash.signalNumber);
  text += "signal: " + std::to_string(crash.signalNumber) + " (SIG" + (signalName ? signalName : "?") + ")";
  text += " code " + std::to_string(crash.signalCode) + "\n";
  text += faultOrSender(crash);
  text += "crashing thread: " + std::to_string(crash.tid) + "\n";
  text += "frame: " + std::to_string(crash.frame) + "\n";
  text += "start work: " + startWorkNote(crash) + "\n";

  // The crashed thread first, whole: a reader (and a test log that shows only
  // the report's first lines) meets the stack that matters before the others.
  const std::vector<Mapping> mappings = parseMemoryMaps(memoryMaps);
  const auto crashed =
      std::ranges::find_if(threads, [&](const ThreadStack& thread) { return thread.tid == crash.tid; });
  if (crashed != threads.end()) text += threadBlock(*crashed, true, mappings);
  text += "\nregisters of the crashing thread:\n";
  for (int index = 0; index < kRegisterCount; ++index) {
    text += std::string("  ") + kRegisterNames[index] + " " + hex(crash.registers[index]) + "\n";
  }
  for (const ThreadStack& thread : threads) {
    if (thread.tid != crash.tid) text += threadBlock(thread, false, mappings);
  }
  if (read == PlayerRead::kOtherThreadsNotYet) {
    text += "\nother threads: not read (the handler ended before it reached them)\n";
  }
  if (read == PlayerRead::kNotFoundInProc) {
    text += std::string("\nother threads: not read (") + kNotFoundInProcReason + ")\n";
    return text + "\nmemory maps: not read (" + kNotFoundInProcReason + ")\n";
  }
  text += "\nmemory maps:\n" + memoryMaps;
  return text;
}

ReportPlace crashReportPlace(const std::string& database, const CrashMessage& crash) {
  ReportPlace place;
  place.database = database;
  place.folder = database + (database.empty() || database.back() == '/' ? "" : "/") + kReportFolder;
  place.path = place.folder + "/" + kReportPrefix + std::to_string(std::time(nullptr)) + "-" +
               std::to_string(crash.pid) + kReportSuffix;
  return place;
}

void prepareReportFolder(const ReportPlace& place) {
  mkdir(place.database.c_str(), 0700);
  mkdir(place.folder.c_str(), 0700);
  // A handler killed while it wrote a report left the report's temporary.
  removeStaleTemporaries(place.folder);
}

bool writeCrashReport(const std::string& path, const std::string& text) {
  return replaceFileAtomically(path, text, 0600);
}

}  // namespace bm::crash
