#include "services/crash_handler_manager.h"

#include "framework/app_config.h"
#include "platform/crash/crash_client.h"
#include "platform/files.h"
#include "platform/https_request.h"
#include "platform/paths.h"

namespace bm {

bool CrashHandlerManagerCrashpad::init() {
  name = "Crash Handler Manager";
  phaseFlags |= kPhaseInitialised;

  // The report folder is per user (the player's own folder may be read-only);
  // without it the process runs without crash reports.
  // Both folders must be known: a relative path would land in the working directory.
  if (getDataFolder().empty() || getUserFolder().empty()) return true;
  if (!createFolder(kCrashDatabaseFolder, kPathUser)) return true;
  crash::HandlerOptions options;
  // Found beside the player, never through the working directory.
  options.handlerPath = resolvePath(kCrashHandlerProgram, kPathData);
  options.databasePath = resolvePath(kCrashDatabaseFolder, kPathUser);
  options.arguments = {kCrashHandlerArgument};
  // Reports go out only to a configured https:// address.
  if (const AppConfig* config = instanceOf<AppConfig>()) {
    const std::string address = config->getString("crash_reports/upload_url", "");
    if (isHttpsAddress(address)) options.uploadUrl = address;
  }
  crash::makeOwnerExecutable(options.handlerPath);
  // A handler that cannot start leaves the player without crash reports,
  // nothing more. Its start (a process of its own) is not waited for: the
  // signal handlers go in once it announces itself.
  crash::startHandler(options);
  return true;
}

[[gnu::noinline]] void CrashHandlerManagerCrashpad::crashNow() {
  // Through a volatile pointer, so the compiler cannot see the null and
  // must emit the store that faults.
  volatile int* volatile target = nullptr;
  *target = 0x0BAD;
}

CrashHandlerManagerCrashpad* createCrashHandlerManager() { return createManagerInstance<CrashHandlerManagerCrashpad>(); }
void deleteCrashHandlerManager() { destroyManagerInstance<CrashHandlerManagerCrashpad>(); }

}  // namespace bm
