#pragma once
// Where the sound kit finds bank and media files: the data folder's
// data\soundbanks, with a sub-folder per audio language.
#include <string>
#include <string_view>

#include "platform/sound_engine/file_hook.h"
#include "platform/sound_engine/sound_kit.h"

namespace bm {

// The sound-bank folder as the data names it, relative to the data folder.
constexpr const char* kSoundBankFolder = "data\\soundbanks";

// The sound-bank folder resolved against the data folder.
std::string soundBankFolderPath();

class SoundFileResolver final : public sound::FileHook {
 public:
  // Becomes the kit's file hook unless the kit already has one.
  void attach(sound::SoundKit& kit);
  // Stops being the kit's file hook (when it is).
  void detach(sound::SoundKit& kit);

  // Makes path the base folder. Refused (old folder kept) when the path and
  // the current language name would leave no room for a file name; kept but
  // reported as a failure when the folder does not exist.
  sound::Result setSoundBankBasePath(std::string_view path, std::string_view currentLanguage);
  const std::string& basePath() const { return m_folder.basePath(); }

  // False when the film's sound folder is there but has no sub-folder for
  // the language: the film carries no voices in it, and every dialogue bank
  // of that language would fail for good. True while no folder is known.
  bool hasLanguageFolder(std::string_view language) const;

  bool resolve(const sound::FileRequest& request, std::string& path) override;

 private:
  sound::FolderFileHook m_folder;
};

}  // namespace bm
