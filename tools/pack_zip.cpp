// Builds the sample film's zip package from the registry: every root entry
// whose "fetch" is "zip" is packed under its own name, read from the source
// folder that holds "data/".
//
//   pack_zip <source folder> <registry file> <package to write>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/json_reader.h"
#include "framework/zip_package.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <source folder> <registry file> <package to write>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path sourceFolder = argv[1];
  std::ifstream registryFile(argv[2], std::ios::binary);
  const std::string registryText((std::istreambuf_iterator<char>(registryFile)), std::istreambuf_iterator<char>());
  const nlohmann::json registry = bm::readJson(registryText);
  if (!registry.is_object()) {
    std::fprintf(stderr, "%s: %s is not a JSON object\n", argv[0], argv[2]);
    return 1;
  }

  std::vector<bm::ZipPackageEntry> entries;
  for (const auto& [name, entry] : registry.items()) {
    if (!entry.is_object() || entry.value("fetch", "") != "zip") continue;
    const std::string entryName = bm::toForwardSlashes(name);
    const std::filesystem::path source = sourceFolder / entryName;
    if (!std::filesystem::is_regular_file(source)) {
      std::fprintf(stderr, "%s: %s is listed as zip but %s is missing\n", argv[0], name.c_str(),
                   source.c_str());
      return 1;
    }
    entries.push_back({entryName, source.string()});
  }

  std::filesystem::create_directories(std::filesystem::path(argv[3]).parent_path());
  if (!bm::writeZipPackage(argv[3], entries)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
    return 1;
  }
  return 0;
}
