#pragma once
// The low-level file hook: the program tells the kit where bank and media
// files live. The kit asks the hook for a path and opens that path itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sound_engine/sound_types.h"

namespace bm::sound {

enum class FileKind { Bank, Media };

struct FileRequest {
  std::string_view name = {};   // empty when the file is asked for by id
  uint32_t id = 0;              // used when name is empty
  FileKind kind = FileKind::Bank;
  bool languageSpecific = false;
  std::string_view language = {};  // the kit's current language, may be empty
};

class FileHook {
 public:
  virtual ~FileHook() = default;
  // Fills path with the file to open; false when the file cannot be named.
  virtual bool resolve(const FileRequest& request, std::string& path) = 0;
};

// The name a file asked for by id goes by: "%u.bnk" for a bank, "%u.wem" for
// media.
std::string fileNameForId(uint32_t id, FileKind kind);

// Resolves files under one base folder: base, then for a language-specific
// file with a language set the language's sub-folder, then the name.
class FolderFileHook : public FileHook {
 public:
  // Paths this long or longer are never handed out.
  static constexpr size_t kMaxPathLength = 260;

  // Makes folder the base folder, ending in a separator. Refused with
  // InvalidParameter (old folder kept) when the folder, the language name
  // and 3 more characters would exceed 259; Fail (folder kept) when the
  // folder does not exist.
  Result setBasePath(std::string_view folder, std::string_view currentLanguage = {});
  const std::string& basePath() const { return m_basePath; }

  bool resolve(const FileRequest& request, std::string& path) override;

 private:
  std::string m_basePath;
};

}  // namespace bm::sound
