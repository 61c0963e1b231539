#pragma once
// The player's side of crash reporting: starts the handler process, and
// installs signal handlers (on an alternate stack) that tell it about a crash
// and wait, bounded, until it has written its report.
#include <string>
#include <vector>

namespace bm::crash {

struct HandlerOptions {
  std::string handlerPath;   // resolved path of the handler program
  std::string databasePath;  // resolved report folder
  std::string uploadUrl;     // https:// address; empty: reports stay local
  std::vector<std::string> arguments;
};

// Starts the handler and returns once its process is started: the wait for
// it to announce itself (for as long as it lives), and then the installing
// of the signal handlers, happen on a thread of their own, so the player's
// start goes on meanwhile. A process that may start no more threads waits
// in this call instead, for some seconds at most: a handler that has not
// announced itself by then is given up (its socket closed, which ends it).
// False, with nothing installed, when the handler cannot be started; the
// process then runs without crash reports, as it does until the handler has
// announced itself, or once it is given up.
bool startHandler(const HandlerOptions& options);

// Waits for the started handler to announce itself or to fail to; true when
// the signal handlers are in place.
bool awaitHandler();

// True once a handler announced itself and the signal handlers are in place.
bool handlerRunning();
int handlerPid();

// Adds the owner's execute bit to the file, keeping the other bits.
bool makeOwnerExecutable(const std::string& path);

}  // namespace bm::crash
