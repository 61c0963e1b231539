/*
 * Joins relative paths to one of four root folders held as process-wide strings, and works out the
 * per-user folder from the environment. The root setters and resolvePath both convert backslashes
 * before anything is joined, so joinPath need only test for "/". The strings have no lock, and the
 * getters hand out references, so setting a root again changes what earlier callers see. Building
 * the user folder's path does not set the user root; that takes a separate setUserFolder call.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace bm {
namespace {

std::string g_dataFolder;
std::string g_userFolder;
std::string g_programFilesFolder = "/usr/share";
std::string g_programFilesX86Folder = "/usr/local/share";

const std::string* rootOf(int kind) {
  switch (kind) {
    case kPathData: return &g_dataFolder;
    case kPathUser: return &g_userFolder;
    case kPathProgramFiles: return &g_programFilesFolder;
    case kPathProgramFilesX86: return &g_programFilesX86Folder;
    default: return nullptr;
  }
}

// POSIX join: an absolute path wins; otherwise one "/" goes between them
// unless the root is empty or already ends in one.
std::string joinPath(std::string root, std::string_view path) {
  // Root "/usr/share" and path "a/b" give "/usr/share/a/b"; an empty root leaves "a/b" relative to
  // the working directory.
  if (!path.empty() && path.front() == '/') return std::string(path);
  if (!root.empty() && root.back() != '/') root += '/';
  root += path;
  return root;
}

// An existing folder counts as success.
void makeFolder(const std::string& folder) {
  if (!folder.empty()) mkdir(folder.c_str(), 0777);
}

std::string homeFolder() {
  // An empty HOME counts as unset, so the account's own entry is asked next.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

}  // namespace

void setDataFolder(std::string_view folder) { g_dataFolder = toForwardSlashes(folder); }
void setUserFolder(std::string_view folder) { g_userFolder = toForwardSlashes(folder); }
void setProgramFilesFolder(std::string_view folder) { g_programFilesFolder = toForwardSlashes(folder); }
void setProgramFilesX86Folder(std::string_view folder) { g_programFilesX86Folder = toForwardSlashes(folder); }
const std::string& getDataFolder() { return g_dataFolder; }
const std::string& getUserFolder() { return g_userFolder; }

std::string executableFolder() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return {};
  // readlink writes no terminating zero, so the string is built from the returned length.
  std::string path(buffer, static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // An executable directly under "/" keeps that slash, since an empty result means the folder was
  // not found.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string resolvePath(std::string_view path, int kind) {
  const std::string forward = toForwardSlashes(path);
  const std::string* root = rootOf(kind);
  if (!root) return forward;
  return joinPath(*root, forward);
}

namespace {

std::string userDataHome() {
  if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome) return dataHome;
  return joinPath(homeFolder(), ".local/share");
}

}  // namespace

std::string userFolderPathFor(std::string_view appName) {
  return joinPath(joinPath(userDataHome(), "Brightmoor"), toForwardSlashes(appName));
}

std::string userFolderFor(std::string_view appName) {
  const std::string base = userDataHome();
  // ~/.local/share itself may be missing on a fresh account.
  for (size_t slash = base.find('/', 1); slash != std::string::npos; slash = base.find('/', slash + 1)) {
    makeFolder(base.substr(0, slash));
  }
  makeFolder(base);
  std::string folder = joinPath(base, "Brightmoor");
  makeFolder(folder);
  folder = joinPath(folder, toForwardSlashes(appName));
  makeFolder(folder);
  return folder;
}

std::string toForwardSlashes(std::string_view path) {
  std::string result(path);
  for (char& character : result) {
    if (character == '\\') character = '/';
  }
  return result;
}

bool stringContains(std::string_view text, std::string_view sub) {
  return text.find(sub) != std::string_view::npos;
}

}  // namespace bm
