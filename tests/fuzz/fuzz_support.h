#pragma once
// What the fuzz programs share: a scratch folder, made once per process and
// set as both the data folder and the user folder, into which each input is
// written where the reader under test looks for its file.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace bm::fuzz {

inline const std::string& scratchFolder() {
  // Never destroyed: the exit handler that removes the folder runs after the
  // static objects are gone.
  static const std::string* const folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/fw_fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    setDataFolder(pattern);
    setUserFolder(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratchFolder(), ignored);
    });
    return new std::string(pattern);
  }();
  return *folder;
}

// Writes bytes to relativePath under the scratch folder, making its folders.
inline void writeScratchFile(std::string_view relativePath, std::string_view bytes) {
  const std::filesystem::path path = std::filesystem::path(scratchFolder()) / relativePath;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string_view asText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace bm::fuzz
