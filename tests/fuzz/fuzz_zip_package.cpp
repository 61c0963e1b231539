// Entries of the zip package, read the way the resource loader reads them.
// BUILT_SEEDS: bin/data/zip.zip
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/zip_package.h"
#include "fuzz_support.h"

namespace {

// The names the package lists (at most a few: each read opens it anew).
std::vector<std::string> entryNames(const uint8_t* data, size_t size) {
  std::vector<std::string> names;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  if (source == nullptr) return names;
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    zip_error_fini(&error);
    return names;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t index = 0; index < count && names.size() < 4; ++index) {
    if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(index), 0)) names.emplace_back(name);
  }
  zip_discard(archive);
  zip_error_fini(&error);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bm::fuzz::writeScratchFile("package.zip", bm::fuzz::asText(data, size));
  const std::string packagePath = bm::fuzz::scratchFolder() + "/package.zip";
  for (const std::string& name : entryNames(data, size)) bm::readZipEntry(packagePath, name);
  bm::readZipEntry(packagePath, "data\\textures\\absent.dds");
  return 0;
}
