#include "app/film_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/frame_weave_app.h"
#include "engine/frame_weave.h"
#include "framework/app_config.h"
#include "framework/json_reader.h"
#include "framework/resource_registry.h"
#include "gfx/shader_library.h"
#include "mechanics/timeline_files.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "scripting/script_loading.h"
#include "story/engine_config.h"
#include "story/scene_files.h"

namespace bm {
namespace {

constexpr const char* kDataFolderName = "data";
constexpr const char* kJsonExtension = ".json";

// Why the file cannot be read; empty when it can.
std::string unreadableReason(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return "a folder where a file was expected";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::strerror(errno);
  std::fclose(file);
  return {};
}

// What keeps a JSON file of the film from being read as an object; empty
// when nothing does.
std::string jsonObjectProblem(std::string_view relativePath) {
  const std::string path = resolvePath(relativePath, kPathData);
  if (std::string reason = unreadableReason(path); !reason.empty()) return path + ": " + reason;
  const std::optional<std::string> text = readFile(relativePath, kPathData);
  if (!text) return path + ": cannot be read";
  if (std::string problem = describeJsonObjectProblem(*text); !problem.empty()) return path + ": " + problem;
  return {};
}

bool exists(std::string_view relativePath) {
  std::error_code error;
  return std::filesystem::exists(resolvePath(relativePath, kPathData), error);
}

// The JSON files directly in a folder of the film, by name.
std::vector<std::string> jsonFilesIn(const std::string& relativeFolder) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(resolvePath(relativeFolder, kPathData), error)) {
    if (entry.path().extension() == kJsonExtension) files.push_back(relativeFolder + "/" + entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The description of every shader library folder of the film.
std::vector<std::string> shaderLibraryDescriptions() {
  std::vector<std::string> files;
  const std::string folder(gfx::kShadersFolder);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(resolvePath(folder, kPathData), error)) {
    if (entry.is_directory(error))
      files.push_back(folder + "/" + entry.path().filename().string() + "/" + std::string(gfx::kDescriptionFile));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The film's JSON files the start reads besides the two configurations.
// Their readers go on without a file that is absent (a film may have none of
// them) but drop one that does not parse without a word, and the film would
// start broken: no clip found, no menu, no text, nothing drawn.
std::vector<std::string> filesTheStartReads(const std::string& scriptFolder) {
  std::vector<std::string> files = {kResourceRegistryPath, std::string(kEngineConfigPath),
                                    fv::storyFilePath(scriptFolder, "text", "text.json"),
                                    fv::storyFilePath(scriptFolder, "lua", "game_variables.json")};
  for (std::vector<std::string> more :
       {jsonFilesIn(fv::timelineFolder(scriptFolder)), shaderLibraryDescriptions(), jsonFilesIn(fv::kMenuFolder)}) {
    files.insert(files.end(), more.begin(), more.end());
  }
  return files;
}

}  // namespace

std::string findFilmFailure(std::string_view scriptFolder) {
  const std::string dataFolder = resolvePath(kDataFolderName, kPathData);
  std::error_code error;
  if (!std::filesystem::is_directory(dataFolder, error)) {
    return dataFolder + ": the film's data folder is missing (it belongs beside the player)";
  }
  for (const std::string_view configuration : {kRuntimeConfigPath, std::string_view(FrameWeaveApp::kRenderConfigPath)}) {
    if (std::string problem = jsonObjectProblem(configuration); !problem.empty()) return problem;
  }
  const std::string script = resolvePath(fv::mainScriptPath(scriptFolder), kPathData);
  if (std::string reason = unreadableReason(script); !reason.empty()) return script + ": " + reason;
  for (const std::string& file : filesTheStartReads(std::string(scriptFolder))) {
    if (!exists(file)) continue;
    if (std::string problem = jsonObjectProblem(file); !problem.empty()) return problem;
  }
  return {};
}

}  // namespace bm
