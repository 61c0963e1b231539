#include "platform/crash/crash_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "platform/child_wait.h"
#include "platform/crash/crash_context.h"
#include "platform/crash/crash_protocol.h"
#include "platform/signal_stack.h"
#include "platform/threads.h"

namespace bm::crash {
namespace {

// How long start-up waits for the handler to announce itself, and how long a
// crashing thread waits for the report before the process dies anyway.
constexpr int kHelloWaitMs = 5000;
constexpr int kReportWaitMs = 30000;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Written by the thread that awaits the handler's announcement, read by the
// crash signal's handler on any thread: atomics that need no lock.
std::atomic<int> g_socket{-1};
std::atomic<int> g_handlerPid{0};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
std::atomic<bool> g_crashing{false};
std::atomic<bool> g_launched{false};
std::atomic<bool> g_installed{false};
// Set once the handler is launched: whether it announced itself.
std::shared_future<bool> g_announced;

// Runs on the alternate stack in the crashing thread: only async-signal-safe
// calls (send, poll, read, syscall, raise, and the copy of the player's notes).
void onCrashSignal(int signalNumber, siginfo_t* info, void* context) {
  if (g_crashing.exchange(true)) return;  // another thread is already reporting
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
    pollfd answer{socket, POLLIN, 0};
    char done = 0;
    if (poll(&answer, 1, kReportWaitMs) > 0) (void)read(socket, &done, 1);
  }
  // SA_RESETHAND gave the signal its default action back: a fault recurs on
  // return, a sent signal is raised again (it is delivered once this returns).
  if (!info || info->si_code <= 0) raise(signalNumber);
}

// The installing thread's alternate stack. It lives as long as the process:
// the main thread may still fault in static destruction. Threads the player
// starts make their own (platform/signal_stack.h).
alignas(16) char g_alternateStack[kSignalStackSize];

// The alternate stack is the calling thread's own; the actions are the process's.
bool setAlternateStack() {
  stack_t alternate{};
  alternate.ss_sp = g_alternateStack;
  alternate.ss_size = kSignalStackSize;
  return sigaltstack(&alternate, nullptr) == 0;
}

void installSignalActions() {
  struct sigaction action {};
  action.sa_sigaction = onCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kCrashSignals) sigaction(signalNumber, &action, nullptr);
}

bool readHello(int socket, HelloMessage& hello) {
  pollfd ready{socket, POLLIN, 0};
  if (poll(&ready, 1, kHelloWaitMs) <= 0) return false;
  return recv(socket, &hello, sizeof hello, 0) == static_cast<ssize_t>(sizeof hello) && hello.magic == kHelloMagic &&
         hello.handlerPid > 0;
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
    setsid();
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
// take a while), waits (bounded) for the handler to announce itself on the
// socket, then installs the signal actions that report to it.
bool awaitHello(const Launch& launch) {
  waitForChild(launch.intermediate, 0);
  const int socket = launch.socket;
  HelloMessage hello;
  if (!readHello(socket, hello)) {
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
  std::optional<std::thread> waiter = tryStartThread([launch, announced] { announced->set_value(awaitHello(launch)); });
  if (waiter) {
    waiter->detach();  // a process that ends meanwhile needs nothing of it
  } else {
    announced->set_value(awaitHello(launch));  // no thread to spare: the start waits, as it did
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
