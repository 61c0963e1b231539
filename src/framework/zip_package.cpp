#include "framework/zip_package.h"

#include <zip.h>

#include <memory>

#include "platform/paths.h"

namespace bm {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryHandle = std::unique_ptr<zip_file_t, EntryCloser>;

}  // namespace

std::optional<std::string> readZipEntry(const std::string& packagePath, std::string_view entryName) {
  int error = 0;
  ArchiveHandle archive(zip_open(packagePath.c_str(), ZIP_RDONLY, &error));
  if (archive == nullptr) return std::nullopt;

  const std::string name = toForwardSlashes(entryName);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive.get(), name.c_str(), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
    return std::nullopt;
  }
  EntryHandle entry(zip_fopen(archive.get(), name.c_str(), 0));
  if (entry == nullptr) return std::nullopt;

  std::string bytes(stat.size, '\0');
  zip_uint64_t filled = 0;
  while (filled < stat.size) {
    const zip_int64_t count = zip_fread(entry.get(), bytes.data() + filled, stat.size - filled);
    if (count <= 0) return std::nullopt;
    filled += static_cast<zip_uint64_t>(count);
  }
  return bytes;
}

bool writeZipPackage(const std::string& packagePath, const std::vector<ZipPackageEntry>& entries) {
  int error = 0;
  ArchiveHandle archive(zip_open(packagePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (archive == nullptr) return false;
  for (const ZipPackageEntry& entry : entries) {
    // A length of -1 takes the file to its end.
    zip_source_t* source = zip_source_file(archive.get(), entry.sourceFile.c_str(), 0, -1);
    if (source == nullptr) return false;
    const zip_int64_t index =
        zip_file_add(archive.get(), toForwardSlashes(entry.name).c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return false;
    }
    zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  }
  // zip_close writes the package; on success it also frees the archive.
  if (zip_close(archive.get()) != 0) return false;
  archive.release();
  return true;
}

}  // namespace bm
