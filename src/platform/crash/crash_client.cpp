#include "platform/crash/crash_client.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "platform/child_wait.h"
#include "platform/crash/crash_context.h"
#include "platform/crash/crash_protocol.h"
#include "platform/crash/end_by_fault.h"
#include "platform/signal_stack.h"
#include "platform/threads.h"

namespace bm::crash {
namespace {

// How long a crashing thread waits for the report before the process dies
// anyway.
constexpr int kReportWaitMs = 30000;
// How long a start that has no thread to spare waits for the handler to
// announce itself: a handler that never does (stopped, stuck) must not hold
// the player's start for good. The waiting thread has no bound.
constexpr int kHelloWaitMs = 5000;
constexpr int kNoBound = -1;
// The process ends by then whatever the handler does or whoever holds the
// crashed thread: a thread held stopped (by a debugger, say) does not see
// its own wait run out.
constexpr int kReportDeadlineMs = kReportWaitMs + 2000;

// SIGSYS is also how a call that would end the process meets the handler
// while a crash is reported (closeOtherWaysOut).
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Signals that ask the process to end (the session, a terminal, a launcher);
// the window system's quit raises on SIGINT and SIGTERM.
constexpr int kEndRequestSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// A seccomp filter that turns exit_group, the one system call that ends the
// whole process, into SIGSYS on the calling thread; everything else passes.
constexpr sock_filter kTrapProcessExitCode[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 3),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
};
const sock_fprog kTrapProcessExit{static_cast<unsigned short>(std::size(kTrapProcessExitCode)),
                                  const_cast<sock_filter*>(kTrapProcessExitCode)};

// Written by the thread that awaits the handler's announcement, read by the
// crash signal's handler on any thread: atomics that need no lock.
std::atomic<int> g_socket{-1};
std::atomic<int> g_handlerPid{0};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
// Set by the first crash: its signal, when its wait for the report ends, and
// whether that wait is over. Threads that meet a crash signal meanwhile read them.
std::atomic<bool> g_crashing{false};
std::atomic<int> g_firstSignal{0};
std::atomic<int64_t> g_reportUntilMs{0};
std::atomic<bool> g_reportOver{false};
// Whether exit_group traps into SIGSYS (closeOtherWaysOut).
std::atomic<bool> g_processExitTrapped{false};
static_assert(std::atomic<int64_t>::is_always_lock_free, "read in a signal handler");
std::atomic<bool> g_launched{false};
std::atomic<bool> g_installed{false};
// Set once the handler is launched: whether it announced itself.
std::shared_future<bool> g_announced;
// Made when the signal actions are installed, armed by the first crash: it
// sends SIGKILL at the deadline.
timer_t g_deadlineTimer{};
std::atomic<bool> g_deadlineTimerMade{false};

int64_t monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until the socket has the handler's answer or the wait is over;
// signals that cut the wait short do not end it.
void awaitReport(int socket, int64_t untilMs) {
  for (int64_t left = untilMs - monotonicMs(); left > 0; left = untilMs - monotonicMs()) {
    pollfd answer{socket, POLLIN, 0};
    const int ready = poll(&answer, 1, static_cast<int>(left));
    if (ready > 0) {
      char done = 0;
      (void)read(socket, &done, 1);
      return;
    }
    if (ready == 0 || errno != EINTR) return;
  }
}

// A thread that meets a crash signal (or tries to end the process) while the
// first crash is reported sleeps until that report is over or its wait is.
void awaitFirstCrashReport() {
  constexpr long kStepNs = 2000000;
  // The bound is 0 only in the moment before the first crash has noted it.
  for (int64_t untilMs = g_reportUntilMs.load(); !g_reportOver.load() && (untilMs == 0 || monotonicMs() < untilMs);
       untilMs = g_reportUntilMs.load()) {
    timespec step{0, kStepNs};
    nanosleep(&step, nullptr);
  }
}

// Ends the process at once by the first crash's signal, from whichever
// thread: its default action from now on, unblocked in this thread and sent
// to it. The deadline's SIGKILL is disarmed first, so a core dump being
// written is not cut short. Never returns: a process that outlives the sent
// signal (the kernel drops a signal at its default action that the init of
// a PID namespace sends itself) ends by a fault instead.
[[noreturn]] void endByFirstCrashSignal(int ownSignal) {
  // Noted by the first crash before its bound, so known once any wait is over.
  int signalNumber = g_firstSignal.load();
  if (signalNumber == 0) signalNumber = ownSignal;
  if (g_deadlineTimerMade.load()) {
    const itimerspec disarmed{};
    timer_settime(g_deadlineTimer, 0, &disarmed, nullptr);
  }
  takeDefaultAction(signalNumber);
  // Unblocked and sent to this thread, it is taken before the call returns.
  syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), signalNumber);
  endByFault(signalNumber, g_processExitTrapped.load());
}

// Once a crash is taken nothing but that crash ends the process while it is
// reported: the signals that ask a process to end are ignored from then on,
// and a call that would end the process (exit, a return from main, _exit,
// the end of static destruction) traps into the crash signal's handler,
// which waits for the report and ends the process by the first crash's
// signal. Only async-signal-safe calls.
void closeOtherWaysOut() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signalNumber : kEndRequestSignals) sigaction(signalNumber, &ignore, nullptr);
  // Every thread of the process at once; a kernel without seccomp leaves the
  // process as it was.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &kTrapProcessExit) == 0) {
    g_processExitTrapped = true;
  }
}

// Runs on the alternate stack in the crashing thread: only async-signal-safe
// calls (send, poll, read, nanosleep, clock_gettime, timer_settime,
// sigaction, pthread_sigmask, prctl, seccomp, tgkill, and the copy of the
// player's notes).
void onCrashSignal(int signalNumber, siginfo_t* info, void* context) {
  const int64_t untilMs = monotonicMs() + kReportWaitMs;
  if (g_crashing.exchange(true)) {
    awaitFirstCrashReport();
    endByFirstCrashSignal(signalNumber);
  }
  g_firstSignal = signalNumber;
  g_reportUntilMs = untilMs;
  if (g_deadlineTimerMade.load()) {
    itimerspec deadline{};
    deadline.it_value.tv_sec = kReportDeadlineMs / 1000;
    deadline.it_value.tv_nsec = static_cast<long>(kReportDeadlineMs % 1000) * 1000000;
    timer_settime(g_deadlineTimer, 0, &deadline, nullptr);
  }
  closeOtherWaysOut();
  CrashMessage message;
  message.signalNumber = signalNumber;
  message.signalCode = info ? info->si_code : 0;
  message.pid = static_cast<int32_t>(getpid());
  message.tid = static_cast<int32_t>(syscall(SYS_gettid));
  if (info && info->si_code <= 0) {
    message.senderPid = info->si_pid;
    message.senderUid = info->si_uid;
  } else if (info) {
    message.faultAddress = reinterpret_cast<uint64_t>(info->si_addr);
  }
  copyCrashContext(message);
#if defined(__x86_64__)
  if (context) {
    const auto* user = static_cast<const ucontext_t*>(context);
    for (int index = 0; index < kRegisterCount && index < NGREG; ++index) {
      message.registers[index] = static_cast<uint64_t>(user->uc_mcontext.gregs[index]);
    }
  }
#endif
  const int socket = g_socket.load();
  if (send(socket, &message, sizeof message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof message)) {
    awaitReport(socket, untilMs);
  }
  g_reportOver = true;
  endByFirstCrashSignal(signalNumber);
}

// The installing thread's alternate stack. It lives as long as the process:
// the main thread may still fault in static destruction. Every other thread
// takes its own as it starts (platform/thread_start_hook.cpp).
alignas(16) char g_alternateStack[kSignalStackSize];

// The alternate stack is the calling thread's own; the actions are the process's.
bool setAlternateStack() {
  stack_t alternate{};
  alternate.ss_sp = g_alternateStack;
  alternate.ss_size = kSignalStackSize;
  return sigaltstack(&alternate, nullptr) == 0;
}

// The actions stay in place after a first crash: a second thread that faults
// while the first is reported waits in them instead of ending the process by
// its own signal. A thread in the handler has every crash signal blocked; one
// sent to it meanwhile is taken once the handler has ended the process, or,
// should the process outlive it, enters the handler again, finds the report
// over and ends the process by the first crash's signal.
void installSignalActions() {
  sigevent deadline{};
  deadline.sigev_notify = SIGEV_SIGNAL;
  deadline.sigev_signo = SIGKILL;
  if (timer_create(CLOCK_MONOTONIC, &deadline, &g_deadlineTimer) == 0) g_deadlineTimerMade = true;
  struct sigaction action {};
  action.sa_sigaction = onCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kCrashSignals) sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : kCrashSignals) sigaction(signalNumber, &action, nullptr);
}

// Waits for the handler's announcement up to waitMs (kNoBound: for as long as
// the handler lives, so that a handler slow to start, on a busy machine or
// for a player of low priority, is taken whenever it announces itself). Its
// end (or a failed start) closes its end of the socket, which ends the wait.
bool readHello(int socket, int waitMs, HelloMessage& hello) {
  const int64_t untilMs = monotonicMs() + waitMs;
  for (;;) {
    const int64_t left = waitMs == kNoBound ? -1 : std::max<int64_t>(untilMs - monotonicMs(), 0);
    pollfd ready{socket, POLLIN, 0};
    const int count = poll(&ready, 1, static_cast<int>(left));
    if (count > 0) break;
    if (count == 0 || errno != EINTR) return false;
  }
  ssize_t received = -1;
  do {
    received = recv(socket, &hello, sizeof hello, 0);
  } while (received < 0 && errno == EINTR);
  return received == static_cast<ssize_t>(sizeof hello) && hello.magic == kHelloMagic && hello.handlerPid > 0;
}

// The player's end of the socket to a handler being started, and the
// intermediate child that starts it.
struct Launch {
  int socket = -1;
  pid_t intermediate = -1;
};

// Makes the socket pair and forks the intermediate child that starts the
// handler process; socket -1 when that cannot be done.
Launch launchHandler(const HandlerOptions& options) {
  if (access(options.handlerPath.c_str(), X_OK) != 0 || g_launched.exchange(true)) return {};
  int sockets[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) return {};

  // Everything the child needs is made before fork: after it only
  // async-signal-safe calls are allowed in a threaded process.
  std::vector<std::string> arguments{options.handlerPath,
                                     std::string(kSocketArgument) + std::to_string(kHandlerSocketFd),
                                     std::string(kDatabaseArgument) + options.databasePath,
                                     std::string(kPidArgument) + std::to_string(getpid())};
  if (!options.uploadUrl.empty()) arguments.push_back(std::string(kUrlArgument) + options.uploadUrl);
  for (const std::string& argument : options.arguments) arguments.push_back(argument);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The handler is started through an intermediate child that exits at once,
  // so it is not the player's child and never lingers as its zombie.
  const pid_t intermediate = fork();
  if (intermediate < 0) {
    close(sockets[0]);
    close(sockets[1]);
    return {};
  }
  if (intermediate == 0) {
    if (fork() != 0) _exit(0);
    // The ordinary priority first, where the system allows it (raising a
    // priority takes the right to): the handler would otherwise inherit a
    // lowered one from a player run in the background, and beside busy
    // processes take seconds to start and half a minute to write a report.
    if (getpriority(PRIO_PROCESS, 0) > 0) setpriority(PRIO_PROCESS, 0, 0);
    // A process group of its own keeps the terminal's job signals (an
    // interrupt, a stop) away from it. Not a session of its own: the kernel
    // would schedule it as a group of its own, which a busy machine can leave
    // waiting for seconds while the player's group runs.
    setpgid(0, 0);
    if (dup2(sockets[1], kHandlerSocketFd) < 0) _exit(127);
    if (sockets[1] == kHandlerSocketFd) fcntl(kHandlerSocketFd, F_SETFD, 0);
    syscall(SYS_close_range, kHandlerSocketFd + 1, ~0U, 0);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(sockets[1]);
  return {sockets[0], intermediate};
}

// Reaps the intermediate child (its fork of this large process and its exit
// take a while), waits for the handler to announce itself on the socket (up
// to waitMs, or kNoBound), then installs the signal actions that report to
// it. A handler given up on sees its end of the socket closed and ends.
bool awaitHello(const Launch& launch, int waitMs) {
  waitForChild(launch.intermediate, 0);
  const int socket = launch.socket;
  HelloMessage hello;
  if (!readHello(socket, waitMs, hello)) {
    close(socket);
    return false;
  }
  g_socket = socket;
  g_handlerPid = hello.handlerPid;
  // Lets the handler read this process's threads where the kernel restricts that to ancestors.
  prctl(PR_SET_PTRACER, static_cast<unsigned long>(hello.handlerPid), 0, 0, 0);
  installSignalActions();
  g_installed = true;
  return true;
}

}  // namespace

bool startHandler(const HandlerOptions& options) {
  const Launch launch = launchHandler(options);
  if (launch.socket < 0) return false;
  if (!setAlternateStack()) {
    close(launch.socket);
    waitForChild(launch.intermediate, 0);
    return false;
  }
  auto announced = std::make_shared<std::promise<bool>>();
  g_announced = announced->get_future().share();
  std::optional<std::thread> waiter =
      tryStartThread([launch, announced] { announced->set_value(awaitHello(launch, kNoBound)); });
  if (waiter) {
    waiter->detach();  // a process that ends meanwhile needs nothing of it
  } else {
    // No thread to spare: the start waits itself, bounded, and goes on
    // without crash reports when the handler has not announced itself by then.
    announced->set_value(awaitHello(launch, kHelloWaitMs));
  }
  return true;
}

bool awaitHandler() {
  if (g_announced.valid()) g_announced.wait();
  return g_installed;
}

bool makeOwnerExecutable(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return (info.st_mode & S_IXUSR) || chmod(path.c_str(), (info.st_mode & 07777) | S_IXUSR) == 0;
}

bool handlerRunning() { return g_installed; }
int handlerPid() { return g_handlerPid; }

}  // namespace bm::crash
