#include "media/sound_file_resolver.h"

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

bool SoundFileResolver::resolve(const sound::FileRequest& request, std::string& path) {
  return m_folder.resolve(request, path);
}

}  // namespace bm
