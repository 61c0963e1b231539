#pragma once
// Waiting for a child process, or a traced thread, to change state.
#include <sys/types.h>

namespace bm {

// waitpid on pid with the options, tried again whenever a signal cuts it
// short. False when it fails for any other reason; status (when given)
// receives the state the child changed to.
bool waitForChild(pid_t pid, int options, int* status = nullptr);

}  // namespace bm
