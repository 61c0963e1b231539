#pragma once
// What the player and its crash handler process say to each other over the
// socket opened at start: the handler announces itself, the player's signal
// handler sends one crash message, and the handler answers with one byte once
// the report is on disk. Plain fixed-size records: the player's side runs
// inside a signal handler.
#include <sys/types.h>

#include <cstdint>

namespace bm::crash {

inline constexpr uint32_t kHelloMagic = 0x46574843;  // "CHWF"
inline constexpr uint32_t kCrashMagic = 0x46575243;  // "CRWF"
inline constexpr int kRegisterCount = 23;            // general registers of an x86-64 signal context
inline constexpr int kStartWorkNoteSize = 96;         // a note's bytes, its closing NUL included

struct HelloMessage {
  uint32_t magic = kHelloMagic;
  int32_t handlerPid = 0;
};

struct CrashMessage {
  uint32_t magic = kCrashMagic;
  int32_t signalNumber = 0;
  int32_t signalCode = 0;
  int32_t pid = 0;
  int32_t tid = 0;  // the crashing thread
  uint64_t faultAddress = 0;  // for a fault (signalCode > 0)
  int32_t senderPid = 0;      // for a signal sent by a process (signalCode <= 0)
  uint32_t senderUid = 0;
  // The crashing thread's registers at the fault, in the order of the
  // kernel's signal context (r8..r15, rdi, rsi, rbp, rbx, rdx, rax, rcx,
  // rsp, rip, eflags, csgsfs, err, trapno, oldmask, cr2).
  uint64_t registers[kRegisterCount] = {};
  // What the player's main thread last noted (platform/crash/crash_context.h):
  // the frame of its loop (0 before the first) and the start's deferred step
  // ("" before any). The handler reads the note as untrusted text: a player
  // that crashes may have torn it or never closed it.
  uint64_t frame = 0;
  char startWork[kStartWorkNoteSize] = {};
};

// The handler's command line: "--socket=N", "--database=PATH", "--pid=N",
// optional "--url=ADDRESS", and any further arguments such as "--no-rate-limit".
inline constexpr const char* kSocketArgument = "--socket=";
inline constexpr const char* kDatabaseArgument = "--database=";
inline constexpr const char* kPidArgument = "--pid=";
inline constexpr const char* kUrlArgument = "--url=";
inline constexpr int kHandlerSocketFd = 3;

}  // namespace bm::crash
