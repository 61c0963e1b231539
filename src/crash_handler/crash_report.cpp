#include "crash_handler/crash_report.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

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

}  // namespace

std::string formatCrashReport(const CrashMessage& crash, const std::vector<ThreadStack>& threads,
                              const std::string& memoryMaps) {
  std::string text = "crash report\n";
  text += "pid: " + std::to_string(crash.pid) + "\n";
  const char* signalName = sigabbrev_np(crash.signalNumber);
  text += "signal: " + std::to_string(crash.signalNumber) + " (SIG" + (signalName ? signalName : "?") + ")";
  text += " code " + std::to_string(crash.signalCode) + "\n";
  text += "fault address: " + hex(crash.faultAddress) + "\n";
  text += "crashing thread: " + std::to_string(crash.tid) + "\n\nregisters of the crashing thread:\n";
  for (int index = 0; index < kRegisterCount; ++index) {
    text += std::string("  ") + kRegisterNames[index] + " " + hex(crash.registers[index]) + "\n";
  }
  for (const ThreadStack& thread : threads) {
    text += "\nthread " + std::to_string(thread.tid) + " \"" + thread.name + "\"";
    if (thread.tid == crash.tid) text += " (crashed)";
    text += "\n";
    if (!thread.attached) {
      text += "  not stopped: no stack\n";
      continue;
    }
    text += "  rip " + hex(thread.instructionPointer) + " rsp " + hex(thread.stackPointer) + " rbp " +
            hex(thread.framePointer) + "\n";
    for (size_t depth = 0; depth < thread.frames.size(); ++depth) {
      const StackFrame& frame = thread.frames[depth];
      text += "  #" + std::to_string(depth) + " " + hex(frame.instruction) + " ";
      text += frame.function.empty() ? std::string("??") : frame.function + " + " + std::to_string(frame.offset);
      text += "\n";
    }
  }
  text += "\nmemory maps:\n" + memoryMaps;
  return text;
}

std::string writeCrashReport(const std::string& database, const CrashMessage& crash, const std::string& text) {
  const std::string folder = database + (database.empty() || database.back() == '/' ? "" : "/") + "reports";
  mkdir(database.c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  // A handler killed while it wrote a report left the report's temporary.
  removeStaleTemporaries(folder);
  const std::string path = folder + "/crash-" + std::to_string(std::time(nullptr)) + "-" + std::to_string(crash.pid) + ".txt";
  return replaceFileAtomically(path, text, 0600) ? path : std::string();
}

}  // namespace bm::crash
