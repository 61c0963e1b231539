#pragma once
// The built sample film with its first clips replaced by stand-ins of the
// same names, lengths and rate that carry their frame number in a strip
// along their bottom 8 rows (tools/make_test_clips.sh, "strip_film/"), for
// tests that play the film's nodes and must tell which frame is shown. The
// film's own clips are pictures of its places, with nothing to read.
#include <filesystem>
#include <string>
#include <system_error>

#include "support/test_clips.h"

namespace bm::test {

// Lays out folder/data as the built film at builtFilm (its bin folder): every
// part of it linked, but data/videos the stand-ins. Returns folder, to be the
// data folder, or an empty path when the stand-ins could not be made.
inline std::filesystem::path makeStripFilm(const std::filesystem::path& builtFilm, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path clips = makeClipsOnce("make_test_clips.sh", "media_clips_", "corrupt.mp4");
  if (clips.empty() || !fs::exists(clips / "strip_film")) return {};
  std::error_code error;
  fs::create_directories(folder / "data", error);
  if (error) return {};
  for (const fs::directory_entry& entry : fs::directory_iterator(builtFilm / "data")) {
    if (entry.path().filename() == "videos") continue;
    fs::create_symlink(entry.path(), folder / "data" / entry.path().filename(), error);
    if (error) return {};
  }
  fs::create_directory_symlink(clips / "strip_film", folder / "data" / "videos", error);
  return error ? fs::path() : folder;
}

}  // namespace bm::test
