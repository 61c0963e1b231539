#include "support/file_tail.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace bm::test {

std::optional<std::vector<std::string>> lastLinesOf(const std::filesystem::path& file, std::size_t lineCount,
                                                    std::uintmax_t byteLimit) {
  std::ifstream stream(file, std::ios::binary | std::ios::ate);
  if (!stream) return std::nullopt;
  const std::streamoff size = stream.tellg();
  if (size < 0) return std::nullopt;
  const std::streamoff floor = size - static_cast<std::streamoff>(std::min<std::uintmax_t>(byteLimit, size));
  // Blocks are read back from the end until they hold more line breaks than lines asked for: past the
  // first break there are then lineCount whole lines (a last line may end without a break).
  constexpr std::streamoff kBlockBytes = 4096;
  std::string text;
  std::streamoff start = size;
  std::size_t breaks = 0;
  while (start > floor && breaks <= lineCount) {
    const std::streamoff block = std::min(kBlockBytes, start - floor);
    start -= block;
    std::string piece(static_cast<std::size_t>(block), '\0');
    stream.seekg(start);
    if (!stream.read(piece.data(), block)) return std::nullopt;
    breaks += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
    text.insert(0, piece);
  }
  // Short of the file's start, the first line read is a piece of one unless a break comes just before it.
  char before = '\n';
  if (start > 0 && !stream.seekg(start - 1).get(before)) return std::nullopt;
  std::vector<std::string> lines;
  std::istringstream lineStream(text);
  std::string line;
  if (before != '\n') std::getline(lineStream, line);
  while (std::getline(lineStream, line)) lines.push_back(std::move(line));
  if (lines.size() > lineCount) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(lineCount));
  return lines;
}

}  // namespace bm::test
