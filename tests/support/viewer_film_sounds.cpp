/*
 * Resolves the film's sound names to media file paths by reading its menu and bank JSON. A menu
 * yields an event name, which the event lookup searches for in the shared banks and then the
 * language's banks, while the bank lookup lists one language bank outright. Both turn a bank's
 * sound entry into a path through the same helper. A file that can't be read or parsed gives an
 * empty result instead of an exception, and no path is checked for existence.
 */
#include "support/viewer_film_sounds.h"

#include <algorithm>

#include "support/viewer_film_layout.h"

namespace fw::viewer {
namespace {

// A bank's sound by name, as a media file: a localised one lies in the language's folder.
std::filesystem::path soundFile(const std::filesystem::path& bankFolder, const std::filesystem::path& languageFolder,
                                const nlohmann::json& sound) {
  const std::string file = sound.value("file", "");
  // An entry that names no file becomes an empty path, which the callers still put in their lists.
  if (file.empty()) return {};
  return sound.value("localized", false) ? languageFolder / file : bankFolder / file;
}

std::vector<std::filesystem::path> banksIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> banks;
  // With the error code, a missing folder gives an empty list rather than throwing.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().extension() == ".bnk") banks.push_back(entry.path());
  // Directory iteration has no set order, so sorting keeps the result the same from run to run.
  std::sort(banks.begin(), banks.end());
  return banks;
}

}  // namespace

std::string menuAudioEvent(const std::filesystem::path& dataFolder, const std::string& menuName) {
  const nlohmann::json menu = readJson(dataFolder / "menus" / (menuName + ".json"));
  if (!menu.is_object() || !menu.contains("constants") || !menu["constants"].is_object()) return {};
  return menu["constants"].value("m_audioEvent", "");
}

std::vector<std::filesystem::path> eventSoundFiles(const std::filesystem::path& dataFolder,
                                                   const std::string& languageFolder, const std::string& event) {
  const std::filesystem::path banks = dataFolder / "soundbanks";
  const std::filesystem::path language = banks / languageFolder;
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> all = banksIn(banks);
  for (const std::filesystem::path& bank : banksIn(language)) all.push_back(bank);
  for (const std::filesystem::path& bankFile : all) {
    const nlohmann::json bank = readJson(bankFile);
    // The search doesn't stop at the first match: several banks may define the event, and their
    // files add up in bank order.
    if (!bank.is_object() || !bank.contains("events") || !bank["events"].contains(event)) continue;
    const nlohmann::json sounds = bank.value("sounds", nlohmann::json::object());
    for (const nlohmann::json& action : bank["events"][event]) {
      if (!action.is_object() || action.value("type", "") != "play") continue;
      const std::string name = action.value("sound", "");
      // A sound name is looked up only in the bank whose event plays it; a name that bank lacks is
      // skipped.
      if (sounds.contains(name)) files.push_back(soundFile(banks, language, sounds[name]));
    }
  }
  return files;
}

std::vector<std::filesystem::path> bankSoundFiles(const std::filesystem::path& dataFolder,
                                                  const std::string& languageFolder, const std::string& bank) {
  const std::filesystem::path banks = dataFolder / "soundbanks";
  const std::filesystem::path language = banks / languageFolder;
  std::vector<std::filesystem::path> files;
  // The bank is given as a file name with its extension, and is sought only in the language's
  // folder.
  const nlohmann::json content = readJson(language / bank);
  if (!content.is_object()) return files;
  const nlohmann::json sounds = content.value("sounds", nlohmann::json::object());
  for (const auto& [name, sound] : sounds.items())
    if (sound.is_object()) files.push_back(soundFile(banks, language, sound));
  return files;
}

}  // namespace fw::viewer
