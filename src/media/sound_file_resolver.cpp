/*
 * Finds the sound kit's files by handing each request to a FolderFileHook, and checks whether a
 * language has its own folder.
 */
#include "media/sound_file_resolver.h"

#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace bm {

std::string soundBankFolderPath() { return resolvePath(kSoundBankFolder, kPathData); }

void SoundFileResolver::attach(sound::SoundKit& kit) {
  if (kit.fileHook() == nullptr) kit.setFileHook(this);
}

void SoundFileResolver::detach(sound::SoundKit& kit) {
  if (kit.fileHook() == this) kit.setFileHook(nullptr);
}

sound::Result SoundFileResolver::setSoundBankBasePath(std::string_view path,
                                                      std::string_view currentLanguage) {
  return m_folder.setBasePath(path, currentLanguage);
}

bool SoundFileResolver::hasLanguageFolder(std::string_view language) const {
  const std::filesystem::path base(basePath());
  std::error_code error;
  // An unknown or absent base folder says nothing about the language, so the answer is true and a
  // switch is not blocked. The error_code overload reports trouble as false instead of throwing.
  if (base.empty() || !std::filesystem::is_directory(base, error)) return true;
  std::string folder(language);
  for (char& c : folder) {
    if (c == '\\') c = '/';
  }
  return std::filesystem::is_directory(base / folder, error);
}

bool SoundFileResolver::resolve(const sound::FileRequest& request, std::string& path) {
  return m_folder.resolve(request, path);
}

}  // namespace bm
