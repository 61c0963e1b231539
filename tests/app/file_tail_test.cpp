// The end of a text file as failure messages show a process's standard error:
// whole lines only, the last ones, read from the end of a file of any length.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/file_tail.h"
#include "support/temp_folder.h"

namespace {

using Lines = std::vector<std::string>;

// "line 1\n" ... "line <count>\n"
std::string numberedLines(int count) {
  std::string text;
  for (int number = 1; number <= count; ++number) text += "line " + std::to_string(number) + "\n";
  return text;
}

struct TailCase {
  std::string name;
  std::string text;
  std::size_t lineCount;
  std::uintmax_t byteLimit;
  Lines expected;
};

TEST(FileTail, GivesTheLastWholeLines) {
  constexpr std::uintmax_t kNoLimit = UINTMAX_MAX;
  const std::string longLine(10000, 'x');
  const std::vector<TailCase> cases{
      {"an empty file", "", 3, kNoLimit, {}},
      {"fewer lines than asked", "first\nsecond\n", 3, kNoLimit, {"first", "second"}},
      {"as many as asked", "first\nsecond\n", 2, kNoLimit, {"first", "second"}},
      {"more than asked", numberedLines(5), 2, kNoLimit, {"line 4", "line 5"}},
      {"a last line without its break", "first\nsecond\nthird", 2, kNoLimit, {"second", "third"}},
      {"blank lines count", "first\n\n\nlast\n", 3, kNoLimit, {"", "", "last"}},
      {"none asked", numberedLines(5), 0, kNoLimit, {}},
      // Far more than one read of the end holds.
      {"a long file", numberedLines(5000), 3, kNoLimit, {"line 4998", "line 4999", "line 5000"}},
      {"a long line before the last", "first\n" + longLine + "\nlast\n", 2, kNoLimit, {longLine, "last"}},
      // "line 9\nline 10\n" is 15 bytes: a limit of 10 cuts into "line 9", which is left out.
      {"a line cut by the limit", numberedLines(10), 5, 10, {"line 10"}},
      {"a limit at a line's start", numberedLines(10), 5, 15, {"line 9", "line 10"}},
      {"a limit past the file's start", numberedLines(3), 5, 1000, {"line 1", "line 2", "line 3"}},
      {"a single line longer than the limit", longLine + "\n", 1, 100, {}},
  };
  bm::test::TempFolder folder;
  for (const TailCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string file = folder / "stderr.txt";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << test.text;
    const std::optional<Lines> lines = bm::test::lastLinesOf(file, test.lineCount, test.byteLimit);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, test.expected);
  }
}

TEST(FileTail, AFileThatCannotBeReadGivesNothing) {
  bm::test::TempFolder folder;
  EXPECT_FALSE(bm::test::lastLinesOf(folder / "missing.txt", 3).has_value());
}

}  // namespace
