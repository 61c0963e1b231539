#include "framework/zip_package.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>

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

// Deflate's best case: 258 bytes of output per 2 bits of input, about 1032 to 1.
constexpr uint64_t kDeflateMaxRatio = 1032;
// The buffer grows by at most this much ahead of what was really read.
constexpr uint64_t kReadChunk = uint64_t{1} << 20;

// The largest uncompressed size an entry of that method and compressed size
// can really have; 0 when the method has no known bound (read in chunks then).
uint64_t plausibleSize(const zip_stat_t& stat) {
  if (stat.comp_method == ZIP_CM_STORE) return stat.comp_size;
  if (stat.comp_method == ZIP_CM_DEFLATE) {
    return stat.comp_size > UINT64_MAX / kDeflateMaxRatio ? UINT64_MAX : stat.comp_size * kDeflateMaxRatio;
  }
  return 0;
}

// The whole entry, trusting its claimed size no further than the package can
// back it: the compressed size within the package, the uncompressed size
// within the method's ratio, and memory taken only as bytes arrive.
std::optional<std::string> readBoundedZipEntry(const std::string& packagePath, std::string_view entryName) {
  std::error_code sizeError;
  const uint64_t packageSize = std::filesystem::file_size(packagePath, sizeError);
  if (sizeError) return std::nullopt;
  int error = 0;
  ArchiveHandle archive(zip_open(packagePath.c_str(), ZIP_RDONLY, &error));
  if (archive == nullptr) return std::nullopt;

  const std::string name = toForwardSlashes(entryName);
  zip_stat_t stat;
  zip_stat_init(&stat);
  const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
  if (zip_stat(archive.get(), name.c_str(), 0, &stat) != 0 || (stat.valid & needed) != needed) {
    return std::nullopt;
  }
  if (stat.comp_size > packageSize) return std::nullopt;
  const uint64_t bound = plausibleSize(stat);
  if (bound != 0 && stat.size > bound) return std::nullopt;
  EntryHandle entry(zip_fopen(archive.get(), name.c_str(), 0));
  if (entry == nullptr) return std::nullopt;

  std::string bytes;
  uint64_t filled = 0;
  while (filled < stat.size) {
    const uint64_t chunk = std::min<uint64_t>(stat.size - filled, kReadChunk);
    bytes.resize(filled + chunk);
    const zip_int64_t count = zip_fread(entry.get(), bytes.data() + filled, chunk);
    if (count <= 0) return std::nullopt;
    filled += static_cast<uint64_t>(count);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::optional<std::string> readZipEntry(const std::string& packagePath, std::string_view entryName) {
  // An allocation the claim still causes (a huge, plausible entry) is a
  // failed read too.
  try {
    return readBoundedZipEntry(packagePath, entryName);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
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
