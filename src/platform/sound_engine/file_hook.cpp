/*
 * Turns a file request into a path under the base folder by joining text; only setBasePath looks
 * at the disk, and whether the file itself exists is left to the caller.
 */
#include "platform/sound_engine/file_hook.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace bm::sound {
namespace {

// Data files name folders with "\\"; the file system here wants "/".
std::string withForwardSlashes(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

}  // namespace

std::string fileNameForId(uint32_t id, FileKind kind) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, kind == FileKind::Bank ? "%u.bnk" : "%u.wem", id);
  return buffer;
}

Result FolderFileHook::setBasePath(std::string_view folder, std::string_view currentLanguage) {
  // With a 6-character language, a folder of 250 gives 259 and is taken; one of 251 gives 260 and
  // is refused.
  if (folder.size() + currentLanguage.size() + 3 > kMaxPathLength - 1) {
    return Result::InvalidParameter;
  }
  std::string base = withForwardSlashes(folder);
  if (base.empty() || base.back() != '/') base += '/';
  // Stored before the folder is checked, so it stays the base even when Fail is returned.
  m_basePath = base;
  std::error_code error;
  if (!std::filesystem::is_directory(m_basePath, error)) return Result::Fail;
  return Result::Success;
}

bool FolderFileHook::resolve(const FileRequest& request, std::string& path) {
  std::string result = m_basePath;
  if (request.languageSpecific && !request.language.empty()) {
    result += withForwardSlashes(request.language);
    result += '/';
  }
  if (request.name.empty()) {
    result += fileNameForId(request.id, request.kind);
  } else {
    result += withForwardSlashes(request.name);
  }
  // path is left as it was when the result is too long.
  if (result.size() >= kMaxPathLength) return false;
  path = std::move(result);
  return true;
}

}  // namespace bm::sound
