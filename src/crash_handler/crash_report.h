#pragma once
// The report of one crash: a text file in the report folder, written whole
// under its final name in one step.
#include <string>
#include <vector>

#include "crash_handler/thread_stacks.h"
#include "platform/crash/crash_protocol.h"

namespace bm::crash {

std::string formatCrashReport(const CrashMessage& crash, const std::vector<ThreadStack>& threads,
                              const std::string& memoryMaps);

// Writes the report into the "reports" folder under database; the file's
// path, or "" when it could not be written.
std::string writeCrashReport(const std::string& database, const CrashMessage& crash, const std::string& text);

}  // namespace bm::crash
