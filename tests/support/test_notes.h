#pragma once
// Notes of a test's run that are neither a pass nor a failure (a timed node a
// slow machine let run out before the viewer's click, say): worth a look in
// the run's log, where ctest hides both output streams of a passing test.
// Each note goes to standard error and, where FW_TEST_NOTES names a file
// (test.sh sets it and prints the file once the tests have run), is added to
// that file as one line naming the test.
#include <string>

namespace bm::test {

// The variable naming the file the notes of a run are added to.
inline constexpr const char* kTestNotesVariable = "FW_TEST_NOTES";

void tellNote(const std::string& text);

}  // namespace bm::test
