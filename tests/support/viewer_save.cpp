/*
 * Keeps the player's JSON save in one place under a per-user folder. The paths for writing,
 * reading and waiting all build on playerFolder, so they agree on the same file. A save that does
 * not parse becomes null in readSave, and savedNode turns null into an empty name, so
 * waitForSaveNaming and describeSave need no error branch of their own.
 */
#include "support/viewer_save.h"

#include <chrono>
#include <fstream>

#include "support/viewer_film_layout.h"
#include "support/x11_viewer.h"

namespace fw::viewer {

std::filesystem::path playerFolder(const std::filesystem::path& userDataHome) {
  return userDataHome / "Brightmoor" / "Tavro";
}

std::filesystem::path saveFile(const std::filesystem::path& userDataHome) { return playerFolder(userDataHome) / "Tavro"; }

void writeSave(const std::filesystem::path& userDataHome, const nlohmann::json& save) {
  const std::filesystem::path file = saveFile(userDataHome);
  // An output stream creates no folders, so they come first. The stream is a temporary, closed
  // when the statement ends.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << save.dump();
}

nlohmann::json readSave(const std::filesystem::path& userDataHome) {
  const nlohmann::json save = readJson(saveFile(userDataHome));
  return save.is_discarded() ? nlohmann::json() : save;
}

std::string savedNode(const nlohmann::json& save) {
  return save.is_object() && save.contains("luaFunction") && save["luaFunction"].is_string()
             ? save["luaFunction"].get<std::string>()
             : std::string();
}

nlohmann::json waitForSaveNaming(const std::filesystem::path& userDataHome, const std::string& node, int limitMs) {
  const auto start = std::chrono::steady_clock::now();
  nlohmann::json save = readSave(userDataHome);
  // Even a limit of 0 reads once. The last read may come after the limit: with 600 ms, reads fall
  // near 0, 250, 500 and 750 ms.
  while (savedNode(save) != node && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(limitMs)) {
    bm::test::pauseMs(250);
    save = readSave(userDataHome);
  }
  return save;
}

std::string describeSave(const nlohmann::json& save) {
  if (!save.is_object()) return "no save";
  return "the save names " + (savedNode(save).empty() ? std::string("no node") : savedNode(save)) + " at scene " +
         (save.contains("scene") ? save["scene"].dump() : std::string("(none)"));
}

}  // namespace fw::viewer
