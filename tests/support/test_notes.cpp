#include "support/test_notes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace bm::test {

void tellNote(const std::string& text) {
  std::string line = "[   NOTE   ] ";
  if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
    line += std::string(test->test_suite_name()) + "." + test->name() + ": ";
  line += text;
  std::cerr << line << std::endl;
  const char* file = std::getenv(kTestNotesVariable);
  if (file == nullptr || *file == '\0') return;
  // Tests run side by side add to the same file: one write of the whole line, appended, keeps each line whole.
  line += '\n';
  const int descriptor = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    std::cerr << "[   NOTE   ] (could not be added to " << file << ")" << std::endl;
    return;
  }
  if (::write(descriptor, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    std::cerr << "[   NOTE   ] (not wholly added to " << file << ")" << std::endl;
  ::close(descriptor);
}

}  // namespace bm::test
