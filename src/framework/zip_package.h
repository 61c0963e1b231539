#pragma once
// The zip package of the data folder: assets the registry marks "zip" are
// read from it, one whole entry at a time. Any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm {

// Where the package lives, relative to the data folder.
inline constexpr const char* kZipPackagePath = "data/zip.zip";

// The whole entry named entryName ("\\" taken as "/") of the package at the
// file-system path packagePath; empty when the package or the entry cannot
// be opened or read. The package is opened anew for every read.
std::optional<std::string> readZipEntry(const std::string& packagePath, std::string_view entryName);

struct ZipPackageEntry {
  std::string name;        // entry name, "/" separated
  std::string sourceFile;  // file-system path of its bytes
};

// Writes a new package at packagePath holding the entries (deflated),
// replacing any file there. The build's packing tool and tests use it.
bool writeZipPackage(const std::string& packagePath, const std::vector<ZipPackageEntry>& entries);

}  // namespace bm
