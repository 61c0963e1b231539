/*
 * Describes a process from its files in /proc. describeProcessThreads() walks the task folder,
 * writes a line for each thread and gathers the children in a second stream, so that they come
 * after the threads. A file that cannot be read gives an empty string, so a thread that ends
 * midway leaves gaps in its line instead of failing the call.
 */
#include "support/process_threads.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace bm::test {
namespace {

std::string firstLineOf(const std::filesystem::path& file) {
  std::ifstream stream(file);
  std::string line;
  std::getline(stream, line);
  return line;
}

// The state letter of /proc/.../stat: the field after the name, which is in
// parentheses and may itself hold spaces and parentheses.
std::string stateOf(const std::filesystem::path& task) {
  const std::string stat = firstLineOf(task / "stat");
  // Searching from the end passes over parentheses in the name: in "7 (a) b) S 1" the last one is
  // at 7, so the state is at 9.
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size()) return "?";
  return stat.substr(nameEnd + 2, 1);
}

// The command line, its arguments parted by spaces instead of NULs.
std::string commandLineOf(pid_t pid) {
  std::ifstream stream("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  for (char& character : text) {
    if (character == '\0') character = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string describeProcessThreads(pid_t pid) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  std::ostringstream text;
  std::ostringstream children;
  for (const std::filesystem::directory_entry& task : std::filesystem::directory_iterator(tasks, error)) {
    const std::string wchan = firstLineOf(task.path() / "wchan");
    text << task.path().filename().string() << ' ' << firstLineOf(task.path() / "comm") << ": " << stateOf(task.path())
         << ' ' << (wchan.empty() || wchan == "0" ? "running" : wchan) << '\n';
    // The kernel lists children under the thread that started them, so each thread's file is read.
    std::istringstream childIds(firstLineOf(task.path() / "children"));
    for (pid_t child = 0; childIds >> child;) children << "child " << child << ": " << commandLineOf(child) << '\n';
  }
  // Set when the task folder cannot be opened.
  if (error) return "the process is gone\n";
  return text.str() + children.str();
}

}  // namespace bm::test
