/*
 * Resolves a path and its kind to a real path, then runs one whole-file operation on it through
 * stdio or POSIX calls. System call failures come back as false or an empty optional, with no
 * detail kept. Nothing is held between calls: each opens, uses and closes the file itself.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/paths.h"
#include "platform/replace_file.h"

namespace bm {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool fileExists(std::string_view path, int kind) {
  struct stat info {};
  return stat(resolvePath(path, kind).c_str(), &info) == 0;
}

std::optional<std::string> readFile(std::string_view path, int kind) {
  FilePointer file(std::fopen(resolvePath(path, kind).c_str(), "rb"));
  if (!file) return std::nullopt;
  struct stat info {};
  // On Linux fopen can open a folder for reading, so the type is checked here; fstat asks about
  // the opened file, even if the path has since been renamed over.
  if (fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return std::nullopt;
  const long size = std::ftell(file.get());
  if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return std::nullopt;
  std::string data(static_cast<size_t>(size), '\0');
  // An empty file skips the read and gives an empty string, not an empty optional.
  if (size > 0 && std::fread(data.data(), 1, data.size(), file.get()) != data.size()) return std::nullopt;
  return data;
}

bool writeFile(std::string_view path, const void* data, size_t size, int kind) {
  std::FILE* file = std::fopen(resolvePath(path, kind).c_str(), "wb");
  if (!file) return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  // Buffered bytes reach the disk in fclose, so its failure is a lost write too.
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

bool replaceFileAtomically(std::string_view path, const void* data, size_t size, int kind) {
  // With null data the size is ignored and the new file is empty.
  const std::string_view bytes(static_cast<const char*>(data), data != nullptr ? size : 0);
  return replaceFileAtomically(resolvePath(path, kind), bytes);
}

bool deleteFile(std::string_view path, int kind) {
  return unlink(resolvePath(path, kind).c_str()) == 0;
}

bool setFilePermissions(std::string_view path, int flags) {
  const std::string resolved = resolvePath(path, kPathData);
  struct stat info {};
  if (stat(resolved.c_str(), &info) != 0) return false;
  const mode_t ownerBits = static_cast<mode_t>(flags & 7) << 6;
  // 07077 drops the file type and the old owner bits: 0644 with flags 4 gives 0044 | 0400 = 0444.
  const mode_t mode = (info.st_mode & 07077) | ownerBits;
  return chmod(resolved.c_str(), mode) == 0;
}

bool createFolder(std::string_view path, int kind) {
  const std::string resolved = resolvePath(path, kind);
  if (mkdir(resolved.c_str(), 0777) == 0) return true;
  struct stat info {};
  // errno is read before stat can change it. A plain file of that name also gives EEXIST, hence
  // the folder check.
  return errno == EEXIST && stat(resolved.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace bm
