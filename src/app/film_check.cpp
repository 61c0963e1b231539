#include "app/film_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/frame_weave_app.h"
#include "framework/app_config.h"
#include "framework/json_reader.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace bm {
namespace {

constexpr const char* kDataFolderName = "data";

// Why the file cannot be read; empty when it can.
std::string unreadableReason(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return "a folder where a file was expected";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::strerror(errno);
  std::fclose(file);
  return {};
}

std::string configurationProblem(std::string_view relativePath) {
  const std::string path = resolvePath(relativePath, kPathData);
  if (std::string reason = unreadableReason(path); !reason.empty()) return path + ": " + reason;
  const std::optional<std::string> text = readFile(relativePath, kPathData);
  if (!text) return path + ": cannot be read";
  if (std::string problem = describeJsonObjectProblem(*text); !problem.empty()) return path + ": " + problem;
  return {};
}

}  // namespace

std::string findFilmFailure(std::string_view mainScriptPath) {
  const std::string dataFolder = resolvePath(kDataFolderName, kPathData);
  std::error_code error;
  if (!std::filesystem::is_directory(dataFolder, error)) {
    return dataFolder + ": the film's data folder is missing (it belongs beside the player)";
  }
  for (const std::string_view configuration : {kRuntimeConfigPath, std::string_view(FrameWeaveApp::kRenderConfigPath)}) {
    if (std::string problem = configurationProblem(configuration); !problem.empty()) return problem;
  }
  const std::string script = resolvePath(mainScriptPath, kPathData);
  if (std::string reason = unreadableReason(script); !reason.empty()) return script + ": " + reason;
  return {};
}

}  // namespace bm
