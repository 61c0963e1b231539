#include "crash_handler/deadline_report.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "platform/replace_file.h"

namespace bm::crash {
namespace {

// Everything the action needs, made before it may run.
struct PreparedReport {
  ReportPlace place;
  // Named as the file replacement names its temporaries, so a handler killed
  // while it wrote leaves one the next report's folder preparation removes.
  std::string temporaryPath;
  std::string text;
};

// Read by the action, which interrupts this same thread: a report replaced is
// deleted only after the new one is stored, when no action can still be
// reading it.
std::atomic<const PreparedReport*> g_armed{nullptr};
std::unique_ptr<PreparedReport> g_owned;
bool g_actionInstalled = false;
static_assert(std::atomic<const PreparedReport*>::is_always_lock_free, "read in a signal handler");

bool writeAll(int descriptor, const std::string& text) {
  for (size_t written = 0; written < text.size();) {
    const ssize_t step = write(descriptor, text.data() + written, text.size() - written);
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) return false;
    written += static_cast<size_t>(step);
  }
  return true;
}

// The temporary is held with an exclusive flock, as the file replacement
// holds its own, so another handler clearing stale temporaries meanwhile
// leaves it. link, unlike rename, never replaces a report already there.
void writeArmedReportAndExit(int) {
  const PreparedReport* report = g_armed.load();
  if (report) {
    mkdir(report->place.database.c_str(), 0700);
    mkdir(report->place.folder.c_str(), 0700);
    const int descriptor = open(report->temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
      flock(descriptor, LOCK_EX | LOCK_NB);
      const bool written = writeAll(descriptor, report->text) && fsync(descriptor) == 0;
      if (written) link(report->temporaryPath.c_str(), report->place.path.c_str());
      unlink(report->temporaryPath.c_str());
      close(descriptor);
    }
  }
  _exit(kDeadlineExitStatus);
}

}  // namespace

void armDeadlineReport(const ReportPlace& place, const std::string& text) {
  auto report = std::make_unique<PreparedReport>();
  report->place = place;
  // One fixed temporary a crash: a handler reports one crash.
  std::string pattern = place.path + kTemporaryPatternSuffix;
  report->temporaryPath = pattern.replace(pattern.size() - 6, 6, "ranout");
  report->text = text;
  if (!g_actionInstalled) {
    struct sigaction action {};
    action.sa_handler = writeArmedReportAndExit;
    sigfillset(&action.sa_mask);
    g_actionInstalled = sigaction(SIGALRM, &action, nullptr) == 0;
  }
  g_armed = report.get();
  g_owned = std::move(report);
}

void disarmDeadlineReport() {
  g_armed = nullptr;
  g_owned.reset();
}

}  // namespace bm::crash
