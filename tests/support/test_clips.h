#pragma once
// Test clips made by a script of tools/ with the ffmpeg tool, shared by the
// test processes CTest runs side by side.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace bm::test {

namespace fs = std::filesystem;

// Runs a tool of tools/ once per version of it into a folder of the test
// working folder; parallel test processes share the result.
inline fs::path makeClipsOnce(const std::string& scriptName, const std::string& folderPrefix,
                              const std::string& markerFile) {
  const char* sourceDir = std::getenv("FW_SOURCE_DIR");
  if (sourceDir == nullptr || std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
    return {};
  }
  const fs::path script = fs::path(sourceDir) / "tools" / scriptName;
  std::ifstream scriptFile(script, std::ios::binary);
  const std::string scriptText((std::istreambuf_iterator<char>(scriptFile)),
                               std::istreambuf_iterator<char>());
  if (scriptText.empty()) {
    return {};
  }
  const fs::path folder = fs::current_path() /
                          (folderPrefix + std::to_string(std::hash<std::string>{}(scriptText)));
  if (!fs::exists(folder)) {
    fs::path staging = folder;
    staging += ".making" + std::to_string(getpid());
    const std::string command =
        "\"" + script.string() + "\" \"" + staging.string() + "\" >/dev/null 2>&1";
    std::error_code ignored;
    if (std::system(command.c_str()) == 0) {
      fs::rename(staging, folder, ignored);  // another process may have been first
    }
    fs::remove_all(staging, ignored);
  }
  return fs::exists(folder / markerFile) ? folder : fs::path();
}

}  // namespace bm::test
