/*
 * Crashes a forked child on purpose and gathers what it leaves behind. crashInChild starts the
 * handler in the child with a temporary user folder, waits for the child to end, and only then
 * looks for the report through filesUnder. The text functions pick pieces out of that report,
 * while the two /proc readers look at processes by id and need not be their parent.
 */
#include "support/crash_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/crash/crash_client.h"
#include "platform/paths.h"
#include "services/crash_handler_manager.h"
#include "support/temp_folder.h"

namespace bm::test {

CrashHandlerManagerCrashpad* startCrashHandlerInChild(const std::string& userFolder) {
  setDataFolder(FW_BIN_DIR);
  setUserFolder(userFolder);
  CrashHandlerManagerCrashpad* manager = createCrashHandlerManager();
  manager->init();
  return manager;
}

std::vector<std::filesystem::path> filesUnder(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string firstThreadBlock(const std::string& report) {
  const size_t begin = report.find("\nthread ");
  if (begin == std::string::npos) return "";
  // Starts past the line break that was matched. With no blank line after the block, the length
  // comes out so large that substr stops at the end of the text.
  return report.substr(begin + 1, report.find("\n\n", begin + 1) - begin - 1);
}

std::string lineHolding(const std::string& text, const std::string& what) {
  const size_t at = text.find(what);
  if (at == std::string::npos) return "";
  const size_t begin = text.rfind('\n', at) + 1;  // npos + 1: the text's first line
  return text.substr(begin, text.find('\n', at) - begin);
}

ChildCrash crashInChild(const std::function<void()>& crash, const std::function<void(pid_t child)>& whileChildRuns) {
  TempFolder userFolder;
  ChildCrash result;
  const pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) {
    startCrashHandlerInChild(userFolder.path());
    // Status 3 means awaitHandler gave false, 4 that crash returned. _exit runs no destructors, so
    // the child never destroys its copy of userFolder.
    if (!crash::awaitHandler()) _exit(3);
    crash();
    _exit(4);
  }
  if (whileChildRuns) whileChildRuns(child);
  if (waitpid(child, &result.status, 0) != child) return result;
  const std::vector<std::filesystem::path> reports = filesUnder(userFolder / "crashpad");
  if (reports.size() == 1) result.report = readWholeFile(reports[0]);
  return result;
}

long systemCallOf(pid_t pid, pid_t tid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
  long number = -2;
  file >> number;
  return number;
}

bool waitForProcessToEnd(pid_t pid, int limitMs) {
  for (int waited = 0; waited < limitMs; waited += 10) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    // The program name may itself hold a ')', so the last one counts: in "41 (a) b) Z 1" the state
    // is Z. A zombie counts as ended, and so does a process whose stat file is gone, which reads
    // as empty text.
    if (close == std::string::npos || text.compare(close, 4, ") Z ") == 0) return true;
    usleep(10000);
  }
  return false;
}

}  // namespace bm::test
