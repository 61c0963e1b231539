// The text of a crash report, from a crash message and thread stacks made up
// here: what comes first, how a frame reads, and the player's notes.
#include "crash_handler/crash_report.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

namespace bm::crash {
namespace {

constexpr const char* kReportMaps =
    "55d0c8a00000-55d0c8a42000 r--p 00000000 fe:00 1001                       /opt/tavro/tavro\n"
    "55d0c8a42000-55d0c8f00000 r-xp 00042000 fe:00 1001                       /opt/tavro/tavro\n"
    "7f1234000000-7f1234100000 r--p 00000000 fe:00 2002                       /usr/lib/dri/swrast_dri.so\n"
    "7f1234100000-7f1234900000 r-xp 00100000 fe:00 2002                       /usr/lib/dri/swrast_dri.so\n";

// The crash of the third thread the process lists, after the main thread.
CrashMessage resourceLoaderCrash() {
  CrashMessage crash;
  crash.signalNumber = 11;
  crash.signalCode = 1;
  crash.pid = 100;
  crash.tid = 102;
  crash.faultAddress = 0x10;
  crash.frame = 57;
  std::strcpy(crash.startWork, "step 14 of 31, \"menu world: pause_menu\", running");
  return crash;
}

ThreadStack thread(pid_t tid, const char* name, std::vector<StackFrame> frames) {
  ThreadStack stack;
  stack.tid = tid;
  stack.name = name;
  stack.read = ThreadRead::kWalked;
  stack.instructionPointer = frames.empty() ? 0 : frames[0].instruction;
  stack.stackPointer = 0x7ffd00001000;
  stack.framePointer = 0x7ffd00001040;
  stack.frames = std::move(frames);
  return stack;
}

std::vector<ThreadStack> processThreads() {
  ThreadStack audio;
  audio.tid = 103;
  audio.name = "audio";
  return {thread(100, "tavro", {{0x55d0c8a42000, "main", 0}}),
          thread(101, "job 0", {{0x55d0c8a43000, "bm::JobQueue::wait()", 12}}),
          thread(102, "resource loader",
                 {{0x7f12347a1b2c, "", 0},  // a stripped library's code: no name is known to start there
                  {0x55d0c8a42abc, "bm::ResourceLoader::run()", 44},
                  {0x1000, "", 0}}),  // mapped nowhere
          audio};
}

TEST(CrashReport, OpensWithTheCrashAndTheCrashedThreadsWholeStack) {
  const std::string report = formatCrashReport(resourceLoaderCrash(), processThreads(), kReportMaps);
  const std::string opening =
      "crash report\n"
      "pid: 100\n"
      "signal: 11 (SIGSEGV) code 1\n"
      "fault address: 0x0000000000000010\n"
      "crashing thread: 102\n"
      "frame: 57\n"
      "start work: step 14 of 31, \"menu world: pause_menu\", running\n"
      "\n"
      "thread 102 \"resource loader\" (crashed)\n"
      "  rip 0x00007f12347a1b2c rsp 0x00007ffd00001000 rbp 0x00007ffd00001040\n"
      "  #0 0x00007f12347a1b2c swrast_dri.so + 0x7a1b2c\n"
      "  #1 0x000055d0c8a42abc tavro + 0x42abc  bm::ResourceLoader::run() + 44\n"
      "  #2 0x0000000000001000 ??\n"
      "\n"
      "registers of the crashing thread:\n";
  EXPECT_EQ(report.substr(0, opening.size()), opening);
}

TEST(CrashReport, TheOtherThreadsFollowInTheirOrderThenTheMemoryMaps) {
  const std::string report = formatCrashReport(resourceLoaderCrash(), processThreads(), kReportMaps);
  const std::string inOrder[] = {"thread 102 \"resource loader\" (crashed)\n",
                                 "registers of the crashing thread:\n",
                                 "thread 100 \"tavro\"\n  rip 0x000055d0c8a42000",
                                 "  #0 0x000055d0c8a42000 tavro + 0x42000  main + 0\n",
                                 "thread 101 \"job 0\"\n",
                                 "  #0 0x000055d0c8a43000 tavro + 0x43000  bm::JobQueue::wait() + 12\n",
                                 "thread 103 \"audio\"\n  not read: the thread could not be stopped\n",
                                 std::string("memory maps:\n") + kReportMaps};
  size_t previous = 0;
  for (const std::string& part : inOrder) {
    const size_t at = report.find(part, previous);
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << part << "\n" << report;
    previous = at;
  }
  EXPECT_EQ(report.find("(crashed)"), report.rfind("(crashed)")) << report;
}

// The player's note of its start's step is read as untrusted text: one
// printable line, no longer than its field, even with no closing NUL.
TEST(CrashReport, ThePlayersStartWorkNoteBecomesOneBoundedLine) {
  struct Case {
    const char* what;
    std::string note;
    std::string line;
  };
  const std::string full(kStartWorkNoteSize, 'x');
  const Case cases[] = {
      {"no note", "", "start work: none\n"},
      {"a step done", "all 31 steps done", "start work: all 31 steps done\n"},
      {"line breaks and control bytes", "step 1\nof 2\t\x7f", "start work: step 1?of 2??\n"},
      {"a note filling its field with no NUL", full, "start work: " + full + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CrashMessage crash = resourceLoaderCrash();
    std::memset(crash.startWork, 0, sizeof crash.startWork);
    std::memcpy(crash.startWork, c.note.data(), c.note.size());
    const std::string report = formatCrashReport(crash, {}, "");
    const size_t at = report.find("start work: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(report.substr(at, report.find('\n', at) + 1 - at), c.line);
  }
}

// A fault's address, or for a signal a process sent (code 0 or below) the
// sender, whose process id the kernel leaves where a fault's address would be.
TEST(CrashReport, TheHeaderNamesAFaultsAddressOrASignalsSender) {
  struct Case {
    const char* what;
    int signalNumber;
    int signalCode;
    uint64_t faultAddress;
    int32_t senderPid;
    uint32_t senderUid;
    const char* line;
  };
  const Case cases[] = {
      {"a fault at an unmapped address", SIGSEGV, SEGV_MAPERR, 0x10, 0, 0, "fault address: 0x0000000000000010\n"},
      {"a fault at the null address", SIGSEGV, SEGV_MAPERR, 0, 0, 0, "fault address: 0x0000000000000000\n"},
      {"kill from another process", SIGABRT, SI_USER, 0, 4321, 1000, "sent by: process 4321, user 1000\n"},
      {"sigqueue from another process", SIGSEGV, SI_QUEUE, 0, 4321, 0, "sent by: process 4321, user 0\n"},
      {"abort in the player itself", SIGABRT, SI_TKILL, 0, 100, 1000,
       "sent by: process 100 (the player itself), user 1000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CrashMessage crash = resourceLoaderCrash();
    crash.signalNumber = c.signalNumber;
    crash.signalCode = c.signalCode;
    crash.faultAddress = c.faultAddress;
    crash.senderPid = c.senderPid;
    crash.senderUid = c.senderUid;
    const std::string report = formatCrashReport(crash, {}, "");
    const std::string header = report.substr(0, report.find("crashing thread: "));
    EXPECT_TRUE(header.ends_with(c.line)) << header;
    const bool sent = c.signalCode <= 0;
    EXPECT_EQ(header.find("fault address"), sent ? std::string::npos : header.find(c.line)) << header;
    EXPECT_EQ(header.find("sent by"), sent ? header.find(c.line) : std::string::npos) << header;
  }
}

TEST(CrashReport, AFrameInCodeMadeAtRunTimeNamesItsRegionOfTheMaps) {
  // In the kernel's order, from the lowest address up.
  const std::string maps =
      "55d0c8a00000-55d0c8a42000 r--p 00000000 fe:00 1001                       /opt/tavro/tavro\n"
      "55d0c8a42000-55d0c8f00000 r-xp 00042000 fe:00 1001                       /opt/tavro/tavro\n"
      "7f0f2a56b000-7f0f2a56d000 r-xp 00000000 00:00 0 \n"
      "7f0f2a570000-7f0f2a580000 rw-p 00000000 00:00 0 \n"
      "7f1234000000-7f1234100000 r--p 00000000 fe:00 2002                       /usr/lib/dri/swrast_dri.so\n"
      "7f1234100000-7f1234900000 r-xp 00100000 fe:00 2002                       /usr/lib/dri/swrast_dri.so\n";
  const std::vector<ThreadStack> threads = {thread(102, "resource loader",
                                                   {{0x7f0f2a56b010, "", 0},
                                                    {0x7f0f2a570010, "", 0},  // data: not code
                                                    {0x55d0c8a42abc, "bm::ResourceLoader::run()", 44}})};
  const std::string report = formatCrashReport(resourceLoaderCrash(), threads, maps);
  const std::string frames =
      "  #0 0x00007f0f2a56b010 anonymous executable memory 0x7f0f2a56b000-0x7f0f2a56d000\n"
      "  #1 0x00007f0f2a570010 ??\n"
      "  #2 0x000055d0c8a42abc tavro + 0x42abc  bm::ResourceLoader::run() + 44\n";
  EXPECT_NE(report.find(frames), std::string::npos) << report;
}

// The signal trampoline at its own address, named as the signal frame, then
// the frame the signal interrupted; a caller found by the return address at
// the stack pointer, marked so; a caller inside its call.
TEST(CrashReport, EachKindOfFrameReadsAsItsKind) {
  struct Case {
    const char* what;
    StackFrame frame;
    const char* line;
  };
  const Case cases[] = {
      {"the faulting instruction", {0x55d0c8a42abc, "bm::ResourceLoader::run()", 44, FrameKind::kInterrupted},
       "  #0 0x000055d0c8a42abc tavro + 0x42abc  bm::ResourceLoader::run() + 44\n"},
      {"a caller inside its call", {0x55d0c8a42abc, "bm::ResourceLoader::run()", 44, FrameKind::kCaller},
       "  #0 0x000055d0c8a42abc tavro + 0x42abc  bm::ResourceLoader::run() + 44\n"},
      {"the signal trampoline", {0x7f12347a1b2c, "", 0, FrameKind::kSignalFrame},
       "  #0 0x00007f12347a1b2c swrast_dri.so + 0x7a1b2c  <signal frame>\n"},
      {"a caller whose return address was read from the stack",
       {0x55d0c8a42abc, "bm::ResourceLoader::run()", 44, FrameKind::kReturnAddressFromStack},
       "  #0 0x000055d0c8a42abc tavro + 0x42abc  bm::ResourceLoader::run() + 44  "
       "(return address read from the stack)\n"},
      {"a nameless caller read from the stack", {0x55d0c8a42abc, "", 0, FrameKind::kReturnAddressFromStack},
       "  #0 0x000055d0c8a42abc tavro + 0x42abc  (return address read from the stack)\n"},
      {"a caller in a library replaced on disk since it was mapped",
       {0x7f12347a1b2c, "", 0, FrameKind::kCaller, true},
       "  #0 0x00007f12347a1b2c swrast_dri.so + 0x7a1b2c  (not placed: its file was replaced on disk)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string report = formatCrashReport(resourceLoaderCrash(), {thread(102, "resource loader", {c.frame})},
                                                 kReportMaps);
    EXPECT_NE(report.find(c.line), std::string::npos) << report;
  }
}

// A thread the handler could not stop, or could not read the registers of
// (the player ended meanwhile), shows no registers it does not have; a
// thread whose stack the handler had no time to walk shows its registers.
TEST(CrashReport, AThreadNotReadSaysWhatWasNotRead) {
  struct Case {
    const char* what;
    ThreadRead read;
    const char* block;
  };
  const Case cases[] = {
      {"not stopped", ThreadRead::kNotStopped,
       "thread 101 \"job 0\"\n  not read: the thread could not be stopped\n"},
      {"its registers not read", ThreadRead::kRegistersNotRead,
       "thread 101 \"job 0\"\n  not read: its registers could not be read (the player ended meanwhile)\n"},
      {"its stack not walked", ThreadRead::kStackNotWalked,
       "thread 101 \"job 0\"\n  rip 0x000055d0c8a43000 rsp 0x00007ffd00001000 rbp 0x00007ffd00001040\n"
       "  stack not read: the handler ran out of time\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThreadStack job = thread(101, "job 0", {});
    job.read = c.read;
    job.instructionPointer = 0x55d0c8a43000;
    const std::string report = formatCrashReport(resourceLoaderCrash(), {job}, kReportMaps);
    EXPECT_NE(report.find(std::string("\n") + c.block + "\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("rip 0x0000000000000000 rsp"), std::string::npos) << report;
  }
}

// What the handler leaves when its time runs out before its first write:
// the header and the crashed thread's registers, its stack not walked.
TEST(CrashReport, ACrashedThreadNotWalkedKeepsItsRegisters) {
  CrashMessage crash = resourceLoaderCrash();
  crash.registers[16] = 0x55d0c8a42abc;  // rip
  crash.registers[15] = 0x7ffd00001000;  // rsp
  ThreadStack crashed;
  crashed.tid = 102;
  crashed.read = ThreadRead::kStackNotWalked;
  crashed.instructionPointer = crash.registers[16];
  crashed.stackPointer = crash.registers[15];
  const std::string report = formatCrashReport(crash, {crashed}, "", PlayerRead::kOtherThreadsNotYet);
  const std::string expected =
      "start work: step 14 of 31, \"menu world: pause_menu\", running\n"
      "\n"
      "thread 102 \"\" (crashed)\n"
      "  rip 0x000055d0c8a42abc rsp 0x00007ffd00001000 rbp 0x0000000000000000\n"
      "  stack not read: the handler ran out of time\n"
      "\n"
      "registers of the crashing thread:\n";
  EXPECT_NE(report.find(expected), std::string::npos) << report;
  EXPECT_NE(report.find("  rip 0x000055d0c8a42abc\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nother threads: not read (the handler ended before it reached them)\n"),
            std::string::npos)
      << report;
}

// What of the player the handler could not read beside its crashed thread is
// said where it would be: the other threads, and the maps too when the player
// could not be found in /proc.
TEST(CrashReport, WhatOfThePlayerWasNotReadIsSaidWhereItWouldBe) {
  struct Case {
    const char* what;
    PlayerRead read;
    const char* otherThreads;  // nullptr: their blocks
    const char* memoryMaps;    // nullptr: the maps given
  };
  const Case cases[] = {
      {"the whole player", PlayerRead::kWhole, nullptr, nullptr},
      {"the handler ended before the other threads", PlayerRead::kOtherThreadsNotYet,
       "\nother threads: not read (the handler ended before it reached them)\n", nullptr},
      {"the player not found in /proc", PlayerRead::kNotFoundInProc,
       "\nother threads: not read (the player could not be found in /proc, which numbers the processes of another "
       "PID namespace)\n",
       "\nmemory maps: not read (the player could not be found in /proc, which numbers the processes of another "
       "PID namespace)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ThreadStack> crashedOnly = {processThreads()[2]};
    const std::string maps = c.read == PlayerRead::kNotFoundInProc ? "" : kReportMaps;
    const std::string report = formatCrashReport(resourceLoaderCrash(), crashedOnly, maps, c.read);
    const std::string tail = report.substr(report.find("registers of the crashing thread:\n"));
    const std::string afterRegisters = tail.substr(tail.find("\n\n") + 1);
    const std::string expected = std::string(c.otherThreads ? c.otherThreads : "") +
                                 (c.memoryMaps ? c.memoryMaps : std::string("\nmemory maps:\n") + kReportMaps);
    EXPECT_EQ(afterRegisters, expected);
  }
}

}  // namespace
}  // namespace bm::crash
