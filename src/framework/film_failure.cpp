#include "framework/film_failure.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace bm {
namespace {

std::atomic<bool> g_filmFailed {false};

// One line (or one block, for a traceback) at a time, whichever thread tells it.
void writeDiagnostic(std::string_view kind, std::string_view message) {
  static std::mutex lock;
  std::string text = "tavro: ";
  text += kind;
  text += message;
  if (text.empty() || text.back() != '\n') text += '\n';
  const std::lock_guard guard(lock);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void reportFilmFailure(std::string_view message) {
  writeDiagnostic("cannot play the film: ", message);
  g_filmFailed.store(true);
}

bool hasFilmFailed() { return g_filmFailed.load(); }

void clearFilmFailure() { g_filmFailed.store(false); }

void reportScriptError(std::string_view message) { writeDiagnostic("story script error: ", message); }

}  // namespace bm
