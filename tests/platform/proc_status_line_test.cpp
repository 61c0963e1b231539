// The numbers on one line of a /proc text file, the line found by the label
// that begins it (never by one that ends a longer label), as written to a
// file of the test's own.
#include "platform/proc_status_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "support/temp_folder.h"

namespace bm {
namespace {

constexpr const char* kStatusText =
    "Name:\tplayer\nTgid:\t4021\nPid:\t4021\nPPid:\t1\nTracerPid:\t0\nNSpid:\t4021\t17\t1\nNSsid:\t1\n";

TEST(ProcStatusLine, GivesTheNumbersOfTheLineItsLabelBegins) {
  test::TempFolder folder;
  const std::string path = folder.path() + "/status";
  std::ofstream(path) << kStatusText;
  struct Case {
    const char* label;
    bool found;
    std::vector<long> numbers;
  };
  const Case cases[] = {
      {"NSpid:", true, {4021, 17, 1}},
      {"Pid:", true, {4021}},  // not TracerPid's, nor NSpid's
      {"PPid:", true, {1}},
      {"Name:", true, {}},  // a line without numbers
      {"NStgid:", false, {}},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.label);
    const ProcLineNumbers line = procLineNumbers(path.c_str(), entry.label);
    EXPECT_EQ(line.found, entry.found);
    EXPECT_EQ(std::vector<long>(line.numbers, line.numbers + line.count), entry.numbers);
  }
  EXPECT_EQ(procLineNumbers(path.c_str(), "NSpid:").last(), 1);
  EXPECT_FALSE(procLineNumbers((folder.path() + "/missing").c_str(), "Pid:").found);
}

}  // namespace
}  // namespace bm
