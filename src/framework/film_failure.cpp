#include "framework/film_failure.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace bm {
namespace {

std::atomic<bool> g_filmFailed {false};

}  // namespace

void reportFilmFailure(std::string_view message) {
  // One block at a time (a script's failure carries its traceback), whichever
  // thread tells it.
  static std::mutex lock;
  std::string text = "tavro: cannot play the film: ";
  text += message;
  if (text.back() != '\n') text += '\n';
  {
    const std::lock_guard guard(lock);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
  g_filmFailed.store(true);
}

bool hasFilmFailed() { return g_filmFailed.load(); }

void clearFilmFailure() { g_filmFailed.store(false); }

}  // namespace bm
