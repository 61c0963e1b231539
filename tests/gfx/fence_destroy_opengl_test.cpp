// The software renderer's fences destroyed while the rasterizer thread that
// completed one still holds its mutex, on the real renderer (Mesa's llvmpipe,
// chosen for the test's contexts whatever the display would give them): the
// destroy reaches the platform layer's pthread_mutex_destroy and waits there
// for the unlock, and the process's heap stays whole.
//
// The rasterizer thread's window (between its count of the fence and its
// unlock) is a few instructions wide, so the test holds the last rasterizer
// thread of a fence in it, as a busy machine's scheduler would: this program
// defines pthread_cond_broadcast (exported, so the driver binds to it), and a
// rasterizer thread's broadcast on a fence it has just completed sleeps a few
// milliseconds first. Meanwhile the test draws and flushes small scenes as
// fast as it can, so the GL thread keeps looking for a free scene and ends
// the completed ones, their fences with them; after each scene it takes and
// gives back a block of its own, as an application does, which moves the
// freed fences into the heap's linked bins, where a late unlock's writes
// break the links. Without the wait the process aborts on a corrupted list
// or faults within the storm in most runs (26 of 30 on two cores, with and
// without two busy loops beside it).
//
// The fence is found by the layout of Mesa 22.3's record. Where no fence
// signal could be held (another renderer, or a Mesa whose record differs)
// the test is skipped, naming the renderer and its version: it has then
// learnt nothing of the player's destroys. It fails where it held fence
// signals and then the heap broke, no destroy met a held mutex, or a destroy
// gave up waiting.
//
// The storm runs in a child process of its own (a death test), whose
// renderer is made with its thread count already in the environment, and
// whose crash fails the test without ending the suite.
#include <gmock/gmock.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "opengl_fixture.h"
#include "platform/mutex_destroy_wait.h"
#include "platform/next_definition.h"
#include "support/scoped_variable.h"
#include "support/software_renderer.h"

// A sanitizer runtime's interceptor, where one is linked in (platform/next_definition.h).
extern "C" int __interceptor_pthread_cond_broadcast(pthread_cond_t* condition) __attribute__((weak));

namespace bm::gfx::testing {
namespace {

// While set, a rasterizer thread's broadcast on a fence it has just completed waits kLastSignalHold first.
std::atomic<bool> g_holdFenceSignals {false};
std::atomic<uint64_t> g_fenceSignalsHeld {0};
constexpr std::chrono::milliseconds kLastSignalHold {5};

// llvmpipe 22.3's struct lp_fence (112 bytes): its mutex at byte 8, its
// condition at 48, the rasterizer threads it waits for (rank) at 100 and
// those that have signalled it (count) at 104.
constexpr std::ptrdiff_t kFenceConditionOffset = 48;
constexpr std::ptrdiff_t kFenceMutexOffset = 8;
constexpr std::ptrdiff_t kFenceRankOffset = 100;
constexpr std::ptrdiff_t kFenceCountOffset = 104;
// More than any machine's rasterizer threads: a larger rank is no fence.
constexpr unsigned kMostRasterizerThreads = 64;

bool onRasterizerThread() {
  thread_local const bool rasterizer = [] {
    char name[16] = {};
    prctl(PR_GET_NAME, name);
    return std::strncmp(name, "llvmpipe-", 9) == 0;
  }();
  return rasterizer;
}

// The condition is a fence's, the calling thread holds the fence's mutex,
// and its signal completed the fence: it is between its count and its
// unlock. The bytes around a rasterizer thread's other conditions lie inside
// the renderer's larger records; the address sanitizer is not to judge them.
__attribute__((no_sanitize("address"))) bool completingAFence(pthread_cond_t* condition) {
  const auto* fence = reinterpret_cast<const volatile unsigned char*>(condition) - kFenceConditionOffset;
  const auto* mutex = reinterpret_cast<const volatile pthread_mutex_t*>(fence + kFenceMutexOffset);
  const unsigned rank = *reinterpret_cast<const volatile unsigned*>(fence + kFenceRankOffset);
  const unsigned count = *reinterpret_cast<const volatile unsigned*>(fence + kFenceCountOffset);
  return mutex->__data.__owner == gettid() && rank > 0 && rank <= kMostRasterizerThreads && count == rank;
}

using BroadcastFunction = int (*)(pthread_cond_t*);
std::atomic<BroadcastFunction> g_libraryBroadcast {nullptr};

BroadcastFunction libraryBroadcast() {
  return nextDefinition(g_libraryBroadcast, "pthread_cond_broadcast", __interceptor_pthread_cond_broadcast);
}

}  // namespace
}  // namespace bm::gfx::testing

extern "C" int pthread_cond_broadcast(pthread_cond_t* condition) noexcept {
  using namespace bm::gfx::testing;
  if (g_holdFenceSignals.load(std::memory_order_relaxed) && onRasterizerThread() && completingAFence(condition)) {
    g_fenceSignalsHeld.fetch_add(1, std::memory_order_relaxed);
    std::this_thread::sleep_for(kLastSignalHold);
  }
  return libraryBroadcast()(condition);
}

namespace bm::gfx::testing {
namespace {

// Four rasterizer threads on a small machine leave the GL thread enough of it
// to end scenes while a fence's signal is held.
constexpr const char* kRasterizerThreads = "4";
constexpr std::chrono::seconds kStormLength {3};
constexpr int kStormTargetSize = 64;
// An application's own block between scenes: large enough that glibc gathers
// its small free blocks into the linked bins first.
constexpr size_t kApplicationBlockBytes = 4096;
// llvmpipe's fence block, as the driver asks for it.
constexpr size_t kFenceBytes = 112;
// A renderer stuck on a fence freed under it never ends the storm: the child ends by the alarm instead.
constexpr unsigned kStormHangSeconds = 30;
// What the child writes last once its heap has held.
constexpr const char* kHeapWholeLine = "the heap held";
// What the child writes first: the renderer its context is on, and the version.
constexpr std::string_view kRendererLinePrefix = "renderer: ";
// The child's exit codes after the heap has held: the destroys waited as
// they should; one gave up, or none met a held mutex; no fence signal was held.
constexpr int kDestroysWaitedExitCode = 0;
constexpr int kDestroysDidNotWaitExitCode = 1;
constexpr int kNoFenceSignalHeldExitCode = 3;

const char* glText(GLenum name) {
  const auto* text = reinterpret_cast<const char*>(glGetString(name));
  return text != nullptr ? text : "(none)";
}

// The line of the child's standard error that starts with prefix, without it.
std::string lineAfter(const std::string& text, std::string_view prefix) {
  const size_t start = text.find(prefix);
  if (start == std::string::npos) return "(not named)";
  const size_t end = text.find('\n', start);
  return text.substr(start + prefix.size(), end == std::string::npos ? std::string::npos : end - start - prefix.size());
}

// The child's standard error holds the line; the text is kept for the test to read further.
MATCHER_P2(HoldsLineAndIsKeptIn, line, kept, std::string("holds \"") + line + "\"") {
  *kept = arg;
  return arg.find(line) != std::string::npos;
}

class FenceDestroyOpenGLTest : public OpenGLTest {
 protected:
  // Draws and flushes one small scene into each target in turn.
  void drawScenesFor(std::chrono::steady_clock::duration length) {
    Pipeline_t* drawing = colourPipeline();
    RenderTargetSet_t* sets[2] = {targetSet({renderTarget(kStormTargetSize, kStormTargetSize)}),
                                  targetSet({renderTarget(kStormTargetSize, kStormTargetSize)})};
    const std::vector<ColourVertex> quad = rectangle(-0.9f, -0.9f, 0.9f, 0.9f, kRed);
    Buffer_t* vertices = buffer(quad.data(), quad.size() * sizeof(ColourVertex), kBufferVertex);
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
      for (RenderTargetSet_t* set : sets) {
        device().beginPass(set);
        device().bindPipeline(drawing);
        setViewport(kStormTargetSize, kStormTargetSize);
        device().bindBuffer(vertices, 0, kBufferVertex, 0, 0);
        device().draw(static_cast<uint32_t>(quad.size()), 0);
        device().endPass();
        glFlush();
        auto* block = static_cast<volatile char*>(std::malloc(kApplicationBlockBytes));
        block[0] = 1;
        block[kApplicationBlockBytes - 1] = 1;
        std::free(const_cast<char*>(block));
      }
    }
    glFinish();
  }

  // The storm with the rasterizer threads held, then blocks of every small
  // size taken and given back, which meet any broken link of the heap's bins
  // (glibc aborts on it). Ends the process, once the heap held, with the
  // exit code that says how the destroys went.
  [[noreturn]] void stormThenCheckHeap() {
    alarm(kStormHangSeconds);
    // Written first, so that every end of the child, a crash too, names its renderer.
    std::fprintf(stderr, "%.*s%s, OpenGL %s\n", static_cast<int>(kRendererLinePrefix.size()),
                 kRendererLinePrefix.data(), glText(GL_RENDERER), glText(GL_VERSION));
    g_holdFenceSignals = true;
    drawScenesFor(kStormLength);
    g_holdFenceSignals = false;
    const uint64_t signalsHeld = g_fenceSignalsHeld.load();
    const MutexDestroyWaits waits = mutexDestroyWaits();
    std::fprintf(stderr, "%" PRIu64 " fence signals held; %" PRIu64 " destroys waited, %" PRIu64 " in vain\n",
                 signalsHeld, waits.waited, waits.outlasted);
    malloc_trim(0);
    std::vector<void*> blocks;
    for (int round = 0; round < 4; ++round) {
      for (size_t size = 16; size <= 4096; size += 16) blocks.push_back(std::calloc(1, size));
      for (int index = 0; index < 1000; ++index) blocks.push_back(std::calloc(1, kFenceBytes));
      for (void* block : blocks) std::free(block);
      blocks.clear();
    }
    std::fprintf(stderr, "%s\n", kHeapWholeLine);
    const DestroysVerdict verdict = destroysVerdict(signalsHeld, waits);
    std::fprintf(stderr, "%s\n", verdict.reason);
    std::fflush(stderr);
    std::_Exit(verdict.exitCode);
  }

  // How the storm's destroys went: the child's exit code and the line that says why.
  struct DestroysVerdict {
    int exitCode = kDestroysDidNotWaitExitCode;
    const char* reason = "";
  };

  static DestroysVerdict destroysVerdict(uint64_t signalsHeld, const MutexDestroyWaits& waits) {
    if (waits.outlasted > 0) {
      return {kDestroysDidNotWaitExitCode,
              "a destroy gave up waiting for a held mutex: the unlock came after the free"};
    }
    if (signalsHeld == 0) return {kNoFenceSignalHeldExitCode, "no fence signal was held"};
    if (waits.waited == 0) {
      // How a run without the wait ends where its heap happened to hold; a
      // renderer that no longer frees a fence under its signal ends so too.
      return {kDestroysDidNotWaitExitCode,
              "fence signals were held, yet no destroy met a held mutex: the process's pthread_mutex_destroy "
              "does not wait, or this renderer no longer ends a fence that a rasterizer thread still signals"};
    }
    return {kDestroysWaitedExitCode, "the destroys waited for the rasterizer threads' unlocks"};
  }

 private:
  // Made with the fixture, before its SetUp makes the context: the parent's
  // context (made only for the fixture; a display's own renderer may have no
  // core profile 4.3) and the child's, made as the child sets the fixture up
  // again, are both llvmpipe's.
  const test::SoftwareRendererChoice m_softwareRenderer;
};

TEST_F(FenceDestroyOpenGLTest, DestroyWaitsForTheRasterizerThreadsUnlockAndTheHeapHolds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const test::ScopedVariable threads("LP_NUM_THREADS", kRasterizerThreads);
  int childStatus = 0;
  std::string childErrors;
  const auto destroysWaitedOrNoSignalHeld = [&childStatus](int status) {
    childStatus = status;
    return WIFEXITED(status) && (WEXITSTATUS(status) == kDestroysWaitedExitCode ||
                                 WEXITSTATUS(status) == kNoFenceSignalHeldExitCode);
  };
  // The heap's line tells the storm's ends from a child that ended its run
  // of the test before the storm (a fixture it could not set up exits 0).
  EXPECT_EXIT(stormThenCheckHeap(), destroysWaitedOrNoSignalHeld, HoldsLineAndIsKeptIn(kHeapWholeLine, &childErrors));
  if (!HasFailure() && WEXITSTATUS(childStatus) == kNoFenceSignalHeldExitCode) {
    // A plain skip, under FW_REQUIRE_ALL=1 too (not SKIP_UNLESS_REQUIRED):
    // a renderer whose fence signals this test cannot hold says nothing of
    // the player's destroys, and no machine setting would mend it.
    GTEST_SKIP() << "no rasterizer thread's fence signal could be held on "
                 << lineAfter(childErrors, kRendererLinePrefix);
  }
}

}  // namespace
}  // namespace bm::gfx::testing
