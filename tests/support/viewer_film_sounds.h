#pragma once
// Which media files the film's sound banks play, read from the banks
// themselves (JSON: "sounds" by name, "events" of play actions), so a test
// knows what a sound event of the film's should be heard as.
#include <filesystem>
#include <string>
#include <vector>

namespace fw::viewer {

// The audio event a menu file posts when it is shown ("constants"/"m_audioEvent"), empty when none.
std::string menuAudioEvent(const std::filesystem::path& dataFolder, const std::string& menuName);

// The media files the banks play for an event: the banks of the soundbanks
// folder, and those of the language's folder, in file-name order.
std::vector<std::filesystem::path> eventSoundFiles(const std::filesystem::path& dataFolder,
                                                   const std::string& languageFolder, const std::string& event);

// Every media file a bank of the language's folder holds (a scene's dialogue bank, "s001_dialogue.bnk").
std::vector<std::filesystem::path> bankSoundFiles(const std::filesystem::path& dataFolder,
                                                  const std::string& languageFolder, const std::string& bank);

}  // namespace fw::viewer
