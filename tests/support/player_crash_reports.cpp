/*
 * Finds and reads the crash reports that belong to one player process. waitForCrashHandlerOf()
 * polls /proc until no handler for that process id runs, and is meant to come before
 * findCrashReports(), which filters the report folder by file name, write time and the id that
 * parseCrashReport() finds in the text. describeCrashReport() then turns a result into message
 * text. A missing report folder gives an empty list rather than an exception.
 */
#include "support/player_crash_reports.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "crash_handler/crash_report.h"
#include "platform/crash/crash_protocol.h"
#include "services/crash_handler_manager.h"

namespace bm::test {
namespace {

using crash::kCrashedThreadMark;
using crash::kReportPidLabel;
// The kernel stamps a file's times from a coarse clock, which may lag the clock a run's start is read from.
constexpr auto kClockSlack = std::chrono::seconds(1);

std::string readText(const std::filesystem::path& file) {
  std::ifstream stream(file);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The process's command line, its arguments apart; empty for a process gone (or a zombie). Read with plain
// calls: a process that ends during the read fails it (ESRCH), which a stream would throw for.
std::vector<std::string> commandLineOf(const std::filesystem::path& process) {
  std::string text;
  const int descriptor = open((process / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return {};
  char buffer[4096];
  for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  close(descriptor);
  std::vector<std::string> arguments;
  std::size_t from = 0;
  while (from < text.size()) {
    // A NUL ends each argument; min covers a last one without it. "a\0b\0" gives "a" and "b", with
    // from going 0, 2, 4.
    const std::size_t end = std::min(text.find('\0', from), text.size());
    arguments.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return arguments;
}

// Compares whole arguments rather than searching the command line, so that looking for process 12
// does not match a handler started for 123.
bool handlerRunsFor(pid_t pid) {
  const std::string pidArgument = std::string(crash::kPidArgument) + std::to_string(pid);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    // /proc also holds entries that are not processes; those of processes are named by digits
    // alone.
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const std::vector<std::string> arguments = commandLineOf(entry.path());
    // The empty check comes first because front() needs an element, and a process may end between
    // the listing and the read.
    if (arguments.empty() || std::filesystem::path(arguments.front()).filename() != kCrashHandlerProgram) continue;
    if (std::find(arguments.begin() + 1, arguments.end(), pidArgument) != arguments.end()) return true;
  }
  return false;
}

}  // namespace

// Walks the text once with two flags: inHeader holds until the first blank line, inCrashed from
// the marked thread's line to the next blank one.
PlayerCrashReport parseCrashReport(const std::string& text) {
  PlayerCrashReport report;
  std::istringstream lines(text);
  bool inHeader = true;
  bool inCrashed = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      inHeader = false;
      inCrashed = false;
      continue;
    }
    if (inHeader) {
      report.header += line + "\n";
      // atoi stops at the first character that is not a digit and gives 0 when there is no number,
      // the same as a report without the label.
      if (line.starts_with(kReportPidLabel))
        report.pid = static_cast<pid_t>(std::atoi(line.c_str() + std::strlen(kReportPidLabel)));
    }
    // The check for an empty crashedThread keeps the first marked block if another follows.
    if (line.starts_with("thread ") && line.find(kCrashedThreadMark) != std::string::npos &&
        report.crashedThread.empty())
      inCrashed = true;
    if (inCrashed) report.crashedThread += line + "\n";
  }
  return report;
}

std::vector<PlayerCrashReport> findCrashReports(const std::filesystem::path& reportFolder, pid_t pid,
                                                std::filesystem::file_time_type since) {
  std::vector<std::pair<std::filesystem::file_time_type, PlayerCrashReport>> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(reportFolder / crash::kReportFolder, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(crash::kReportPrefix) || !name.ends_with(crash::kReportSuffix) ||
        !entry.is_regular_file(error))
      continue;
    const std::filesystem::file_time_type written = entry.last_write_time(error);
    // With since at 10 s, a file stamped 9.5 s is kept (10.5 is not below 10) and one stamped 8.9
    // s is skipped. A file removed since the listing sets error and is skipped too.
    if (error || written + kClockSlack < since) continue;
    PlayerCrashReport report = parseCrashReport(readText(entry.path()));
    if (report.pid != pid) continue;
    report.file = entry.path();
    found.emplace_back(written, std::move(report));
  }
  // Compares the times alone: the pair's default comparison would also need an order between
  // reports, which they do not have.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PlayerCrashReport> reports;
  for (auto& [written, report] : found) reports.push_back(std::move(report));
  return reports;
}

// Checks at once, then after each 50 ms sleep: a limit of 100 gives checks at 0, 50 and 100 before
// giving up. The count leaves out the time spent scanning /proc, so the real wait can be longer.
bool waitForCrashHandlerOf(pid_t pid, int limitMs) {
  for (int waited = 0; handlerRunsFor(pid); waited += 50) {
    if (waited >= limitMs) return false;
    usleep(50000);
  }
  return true;
}

std::string describeCrashReport(const PlayerCrashReport& report) {
  std::string text;
  const auto indent = [&](const std::string& block) {
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) text += "\n  " + line;
  };
  indent(report.header);
  if (report.crashedThread.empty()) {
    text += "\n  (the report marks no thread as the crashed one)";
  } else {
    // The lines that follow begin with their own newline, so this one leaves a blank line between
    // header and thread.
    text += "\n";
    indent(report.crashedThread);
  }
  return text;
}

}  // namespace bm::test
