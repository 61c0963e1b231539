#pragma once

namespace bm {

// The process: start-up, the frame loop until a quit request, and shutdown.
// Returns the exit status.
int runPlayer(int argc, char** argv);

}  // namespace bm
