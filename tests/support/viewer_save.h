#pragma once
// The player's save game as the viewer's own folder holds it: the node a
// Continue resumes at ("luaFunction") and the scene the main menu reads to
// offer Continue ("scene").
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace fw::viewer {

// The player's own folder under a per-user folder (XDG_DATA_HOME): its save, its events, its crash reports.
std::filesystem::path playerFolder(const std::filesystem::path& userDataHome);

// The save's file under a per-user folder (XDG_DATA_HOME) of the player's.
std::filesystem::path saveFile(const std::filesystem::path& userDataHome);

// Writes a save in the player's place for it, as a game left earlier would
// have: the player started next offers Continue at the node it names.
void writeSave(const std::filesystem::path& userDataHome, const nlohmann::json& save);

// The save as written last; null when there is none or it is not JSON.
nlohmann::json readSave(const std::filesystem::path& userDataHome);

// The node the save names, empty when it names none.
std::string savedNode(const nlohmann::json& save);

// Waits (within the bound) for the save to name the node: saves are written
// beside the play, a moment after the node is entered. Gives the save as last
// read.
nlohmann::json waitForSaveNaming(const std::filesystem::path& userDataHome, const std::string& node, int limitMs);

// The save in a failure's message: its node and scene.
std::string describeSave(const nlohmann::json& save);

}  // namespace fw::viewer
