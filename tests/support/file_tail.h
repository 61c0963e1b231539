#pragma once
// The end of a text file, as a failure's message shows what a process wrote
// to its standard error last.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace bm::test {

// The file's last lineCount lines, oldest first, without their line breaks. It is read from its end, and
// no further back than its last byteLimit bytes: a line cut there is left out rather than shown in part.
// Nothing when the file cannot be read.
std::optional<std::vector<std::string>> lastLinesOf(const std::filesystem::path& file, std::size_t lineCount,
                                                    std::uintmax_t byteLimit = std::numeric_limits<std::uintmax_t>::max());

}  // namespace bm::test
