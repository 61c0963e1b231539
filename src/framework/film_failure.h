#pragma once
// A film that cannot be played: its data folder, a configuration or another
// JSON file the start reads broken, its story script missing, not compiling
// or failing while it loads. The player writes no log; this is the one thing
// it tells, on standard error, before it ends with a non-zero status: the
// viewer would otherwise see the player end, or a window with nothing to
// play, and never learn why.
#include <string_view>

namespace bm {

// The exit status of a player whose film cannot be played.
inline constexpr int kFilmFailureStatus = 1;

// Tells why the film cannot be played and marks it failed. Any thread.
void reportFilmFailure(std::string_view message);
bool hasFilmFailed();
// Forgets an earlier failure (tests that start several films in one process).
void clearFilmFailure();

}  // namespace bm
