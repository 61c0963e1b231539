#pragma once
// What the player tells about failures, on standard error (it writes no log
// file). A film that cannot be played (its data folder, configuration or
// story script missing or unreadable, a story script that does not compile
// or fails while it loads) ends the player with a non-zero status; a story
// script error after the start is told with its traceback and play goes on.
#include <string_view>

namespace bm {

// The exit status of a player whose film cannot be played.
inline constexpr int kFilmFailureStatus = 1;

// Tells why the film cannot be played and marks it failed. Any thread.
void reportFilmFailure(std::string_view message);
bool hasFilmFailed();
// Forgets an earlier failure (tests that start several films in one process).
void clearFilmFailure();

// Tells a story script error that the player survives. Any thread.
void reportScriptError(std::string_view message);

}  // namespace bm
