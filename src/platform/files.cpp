#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/paths.h"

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
  if (fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return std::nullopt;
  const long size = std::ftell(file.get());
  if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return std::nullopt;
  std::string data(static_cast<size_t>(size), '\0');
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
  const std::string target = resolvePath(path, kind);
  const std::string temporary = target + kTemporaryFileSuffix;
  const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  const auto* bytes = static_cast<const char*>(data);
  size_t written = 0;
  while (written < size) {
    const ssize_t count = write(descriptor, bytes + written, size - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += static_cast<size_t>(count);
  }
  const bool onDisk = written == size && fsync(descriptor) == 0;
  const bool closed = close(descriptor) == 0;
  if (!onDisk || !closed || std::rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder; a file system that
  // cannot sync folders still holds the new file, so that is no failure.
  const size_t separator = target.find_last_of('/');
  const std::string folder = separator == std::string::npos ? "." : separator == 0 ? "/" : target.substr(0, separator);
  const int folderDescriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderDescriptor >= 0) {
    fsync(folderDescriptor);
    close(folderDescriptor);
  }
  return true;
}

bool deleteFile(std::string_view path, int kind) {
  return unlink(resolvePath(path, kind).c_str()) == 0;
}

bool setFilePermissions(std::string_view path, int flags) {
  const std::string resolved = resolvePath(path, kPathData);
  struct stat info {};
  if (stat(resolved.c_str(), &info) != 0) return false;
  const mode_t ownerBits = static_cast<mode_t>(flags & 7) << 6;
  const mode_t mode = (info.st_mode & 07077) | ownerBits;
  return chmod(resolved.c_str(), mode) == 0;
}

bool createFolder(std::string_view path, int kind) {
  const std::string resolved = resolvePath(path, kind);
  if (mkdir(resolved.c_str(), 0777) == 0) return true;
  struct stat info {};
  return errno == EEXIST && stat(resolved.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace bm
